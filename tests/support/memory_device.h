#pragma once
// A device port over byte arrays, for tests, benchmarks and fuzzers (it ships in no program):
// volumes by letter, physical drives by number, switches that make each platform call fail, and
// a record of the calls made. Handles and positions are those of every device port
// (disk/handle_table.h). Safe from several
// threads (see DevicePort); set the faults before the calls they are meant for, and read the
// record once the calls are done.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_buffer.h"
#include "disk/device_port.h"
#include "disk/handle_table.h"
#include "disk/thread_errors.h"

namespace rozodo::disk {

class MemoryDevice : public DevicePort {
 public:
  struct Faults {
    bool failOpen = false;
    bool failPosition = false;
    bool failRead = false;
    bool failDeviceNumber = false;
    bool failFreeSpace = false;
    // Opens fail from this call on (1-based count of all opens): a device that disappears.
    std::optional<int> openFailsFromCall;
    // Reads that touch any of these [first, last] sector ranges fail part-way: bytes before
    // the first bad sector arrive, the call reports failure.
    std::vector<std::pair<std::int64_t, std::int64_t>> unreadableSectors;
    // Every read delivers at most this many bytes and reports success (a short read).
    std::optional<std::uint32_t> maxBytesPerRead;
  };

  // Whether MapCachedBytes gives the volume's bytes in place, as an image file whose pages are
  // all cached does; `lose` gives them lost (zeros, lost() true), as when the file shrinks.
  struct Mapping {
    bool serve = false;
    bool lose = false;
  };

  struct Calls {
    int opens = 0;
    int mappings = 0;  // MapCachedBytes calls that gave bytes
    int positions = 0;
    int reads = 0;
    int failedReads = 0;  // reads that met an unreadable sector
    int closes = 0;
    int deviceNumberQueries = 0;
    int freeSpaceQueries = 0;
    std::vector<std::string> openedPaths;
    std::vector<std::uint32_t> openAccess;
    std::vector<std::int64_t> readPositions;  // byte position of every read
  };

  MemoryDevice() = default;
  ~MemoryDevice() override = default;
  // Moving is for setting a device up: nothing may use either side meanwhile.
  MemoryDevice(MemoryDevice&& other) noexcept;
  MemoryDevice(const MemoryDevice&) = delete;
  MemoryDevice& operator=(const MemoryDevice&) = delete;

  // A volume "\\.\<letter>:" on physical drive `diskNumber` (-1: the number query fails).
  // The size its file system reports is the array's length unless set otherwise.
  void AddVolume(char letter, core::ByteBuffer bytes, std::int32_t diskNumber = -1);
  void AddVolume(char letter, std::shared_ptr<const core::ByteBuffer> bytes,
                 std::int32_t diskNumber = -1);
  void SetReportedTotalBytes(char letter, std::uint64_t totalBytes);
  void SetDiskNumber(char letter, std::int32_t diskNumber);
  void AddPhysicalDrive(std::int32_t number, core::ByteBuffer bytes);
  void RemoveVolume(char letter);

  Faults& faults() { return faults_; }
  Mapping& mapping() { return mapping_; }
  const Calls& calls() const { return calls_; }
  void ResetCalls() {
    const std::lock_guard lock(mutex_);
    calls_ = {};
  }
  int openHandles() const {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(handles_.size());
  }

  DeviceHandle CreateFileA(const std::string& path, std::uint32_t desiredAccess,
                           std::uint32_t shareMode, std::uint32_t creationDisposition,
                           std::uint32_t flagsAndAttributes) override;
  std::uint32_t SetFilePointer(DeviceHandle handle, std::int32_t distanceLow,
                               std::int32_t* distanceHigh, std::uint32_t moveMethod) override;
  bool ReadFile(DeviceHandle handle, std::uint8_t* buffer, std::uint32_t count,
                std::uint32_t* bytesRead) override;
  bool CloseHandle(DeviceHandle handle) override;
  bool DeviceIoControl(DeviceHandle handle, std::uint32_t controlCode, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* bytesReturned) override;
  bool GetDiskFreeSpaceExA(const std::string& rootPath, std::uint64_t* freeToCaller,
                           std::uint64_t* totalBytes, std::uint64_t* totalFree) override;
  DiskError LastError() override { return errors_.Get(); }
  MappedBytesPtr MapCachedBytes(DeviceHandle handle, std::uint32_t count) override;

 private:
  // Records why a call failed and returns the platform's failure value.
  template <typename T>
  T Fail(T result, DiskErrorKind kind, const std::string& subject, int code = 0) {
    DiskError error = MakeDiskError(kind, subject, code);
    error.rawDevice = true;
    errors_.Set(std::move(error));
    return result;
  }

  struct Volume {
    std::shared_ptr<const core::ByteBuffer> bytes;
    std::int32_t diskNumber = -1;
    std::optional<std::uint64_t> reportedTotalBytes;
  };
  struct Open {
    std::shared_ptr<const core::ByteBuffer> bytes;
    std::optional<char> volumeLetter;
    std::int64_t position = 0;
  };

  std::map<char, Volume> volumes_;
  std::map<std::int32_t, std::shared_ptr<const core::ByteBuffer>> drives_;
  HandleTable<Open> handles_;
  Faults faults_;
  Mapping mapping_;
  Calls calls_;
  ThreadErrors errors_;
  mutable std::mutex mutex_;  // guards everything above but errors_, which has its own
};

}  // namespace rozodo::disk
