#pragma once
// The device port over a drive table. "\\.\X:" names a volume of the table (a partition, a
// whole disk without a partition table, or an attached disk image); "\\.\PhysicalDriveN" names
// the N-th whole disk. Each is read through its image source, opened read-only whatever access
// the caller asks for: on Linux a block device or file, on Windows the machine's own volume or
// physical drive (CreateFileW on the same path) or a file. The drive number query is answered
// from the table, which the platform's listing filled (on Windows from the system's own answer
// to the same request).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "disk/device_port.h"
#include "disk/drives/drive_table.h"
#include "disk/handle_table.h"
#include "disk/image/image_source.h"
#include "disk/image/image_source_cache.h"
#include "disk/thread_errors.h"

namespace rozodo::disk {

// Safe from several threads (see DevicePort): the handle table and the drive table are kept
// under a lock, the reads themselves run outside it.
class TableDevice : public DevicePort {
 public:
  explicit TableDevice(DriveTable table);
  ~TableDevice() override;
  // Moving is for setting a device up: nothing may use either side meanwhile.
  TableDevice(TableDevice&& other) noexcept;
  TableDevice(const TableDevice&) = delete;
  TableDevice& operator=(const TableDevice&) = delete;

  // The drive table, for the thread that attaches images (the window's): only AttachImage
  // changes it, so that thread reads it without the lock.
  const DriveTable& table() const { return table_; }
  // DriveTable::AttachImage under the lock, while other threads may be opening volumes.
  std::optional<char> AttachImage(const std::string& path, DiskError& error);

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
  struct Open {
    std::shared_ptr<ImageSource> source;
    std::string path;
    std::uint64_t position = 0;
    std::int32_t diskNumber = -1;
    std::int32_t partitionOrdinal = 0;
  };
  // The table entry that a "\\.\X:" or "\\.\PhysicalDriveN" path names, copied; records
  // the error when there is none. Called under the lock.
  std::optional<DriveEntry> EntryOfDevicePath(const std::string& path);
  bool Fail(DiskError error);
  // The open handle, looked up under the lock; it stays valid while its own thread uses it.
  Open* Find(DeviceHandle handle);

  std::mutex mutex_;  // guards table_ (its changes) and handles_
  DriveTable table_;
  ImageSourceCache sources_;  // safe on any thread; used outside mutex_
  ThreadErrors errors_;
  HandleTable<Open> handles_;
};

}  // namespace rozodo::disk
