#pragma once
// The device port on Linux. "\\.\X:" names a volume of the drive table (a partition, a whole
// disk without a partition table, or an attached disk image); "\\.\PhysicalDriveN" names the
// N-th whole disk. Everything is opened read-only, whatever access the caller asks for.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "disk/device_port.h"

namespace rozodo::disk {

struct DriveEntry {
  char letter = 0;   // 'C'.. for volumes; 0 for a disk that carries partitions
  std::string path;  // /dev/sda1, /dev/loop0, or an image file
  std::uint64_t sizeBytes = 0;
  std::int32_t diskNumber = -1;       // physical drive number
  std::int32_t partitionOrdinal = 0;  // 1-based position on its disk; 0 for a whole disk
  bool wholeDisk = false;
  bool image = false;
};

// Whole disks numbered 0, 1, 2 ... in a stable order; their partitions (and whole disks that
// carry no partition table) lettered from C on, in disk then partition order.
class DriveTable {
 public:
  // Reads `sysClassBlock` (normally /sys/class/block); device nodes are looked up in `devRoot`.
  static DriveTable FromSysfs(const std::string& sysClassBlock = "/sys/class/block",
                              const std::string& devRoot = "/dev");

  const std::vector<DriveEntry>& volumes() const { return volumes_; }
  const std::vector<DriveEntry>& disks() const { return disks_; }
  const DriveEntry* FindVolume(char letter) const;  // case-insensitive
  const DriveEntry* FindDisk(std::int32_t number) const;

  // Adds an image file under the next free letter (a whole-disk image also becomes the next
  // physical drive). Returns the letter, or nothing with `error` set.
  std::optional<char> AttachImage(const std::string& path, std::string& error);
  // A drive letter ("D", "d:"), a block device path or an image file, as a volume letter of
  // the table (an image not yet attached is attached). Nothing, with `error` set, otherwise.
  std::optional<char> ResolveTarget(const std::string& target, std::string& error);

 private:
  std::vector<DriveEntry> volumes_;
  std::vector<DriveEntry> disks_;
};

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
  std::string LastErrorText() override { return lastError_; }

 private:
  struct Open {
    int fd = -1;
    std::string path;
    std::uint64_t position = 0;
    std::int32_t diskNumber = -1;
    std::int32_t partitionOrdinal = 0;
  };
  // The table entry that a "\\.\X:" or "\\.\PhysicalDriveN" path names; sets lastError_.
  const DriveEntry* EntryOfDevicePath(const std::string& path);
  Open* Find(DeviceHandle handle);

  DriveTable table_;
  std::string lastError_;
  std::map<DeviceHandle, Open> handles_;
  DeviceHandle nextHandle_ = 1;
};

}  // namespace rozodo::disk
