#pragma once
// The device port over a drive table. "\\.\X:" names a volume of the table (a partition, a
// whole disk without a partition table, or an attached disk image); "\\.\PhysicalDriveN" names
// the N-th whole disk. Each is read through its image source, opened read-only whatever access
// the caller asks for.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "disk/device_port.h"
#include "disk/drive_table.h"
#include "disk/image_source.h"
#include "disk/image_source_cache.h"

namespace rozodo::disk {

// Not for use from several threads at once: handles and the last error are plain members.
class LinuxDevice : public DevicePort {
 public:
  explicit LinuxDevice(DriveTable table);
  ~LinuxDevice() override;
  LinuxDevice(LinuxDevice&&) = default;
  LinuxDevice(const LinuxDevice&) = delete;
  LinuxDevice& operator=(const LinuxDevice&) = delete;

  DriveTable& table() { return table_; }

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
  DiskError LastError() override { return lastError_; }

 private:
  struct Open {
    std::shared_ptr<ImageSource> source;
    std::string path;
    std::uint64_t position = 0;
    std::int32_t diskNumber = -1;
    std::int32_t partitionOrdinal = 0;
  };
  // The table entry that a "\\.\X:" or "\\.\PhysicalDriveN" path names; sets lastError_.
  const DriveEntry* EntryOfDevicePath(const std::string& path);
  bool Fail(DiskError error);
  Open* Find(DeviceHandle handle);

  DriveTable table_;
  ImageSourceCache sources_;
  DiskError lastError_;
  std::map<DeviceHandle, Open> handles_;
  DeviceHandle nextHandle_ = 1;
};

}  // namespace rozodo::disk
