#pragma once
// The drive table: the volumes a scan can be pointed at, under drive letters, and the physical
// drives that hold them, plus disk images the user attached. Each platform fills it from its own
// list of devices; everything here is the same on all of them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/disk_error.h"

namespace rozodo::disk {

struct DriveEntry {
  char letter = 0;   // 'C'.. for volumes; 0 for a disk that carries partitions
  std::string path;  // /dev/sda1, \\.\C:, or an image file
  std::uint64_t sizeBytes = 0;
  std::int32_t diskNumber = -1;       // physical drive number
  std::int32_t partitionOrdinal = 0;  // 1-based position on its disk; 0 for a whole disk
  bool wholeDisk = false;
  bool image = false;
};

// Whole disks numbered 0, 1, 2 ... in a stable order; volumes lettered from C on.
class DriveTable {
 public:
  static constexpr char kFirstLetter = 'C';
  static constexpr char kLastLetter = 'Z';

  const std::vector<DriveEntry>& volumes() const { return volumes_; }
  const std::vector<DriveEntry>& disks() const { return disks_; }
  const DriveEntry* FindVolume(char letter) const;  // case-insensitive
  const DriveEntry* FindDisk(std::int32_t number) const;

  // For the platform's own listing: entries in the order they are added.
  void AddVolume(DriveEntry volume) { volumes_.push_back(std::move(volume)); }
  void AddDisk(DriveEntry disk) { disks_.push_back(std::move(disk)); }

  // Adds an image file (or a device) under the next free letter; it also becomes the next
  // physical drive. Returns the letter, or nothing with `error` set.
  std::optional<char> AttachImage(const std::string& path, DiskError& error);
  // A drive letter ("D", "d:"), a device path or an image file, as a volume letter of the table
  // (an image not yet attached is attached). Nothing, with `error` set, otherwise.
  std::optional<char> ResolveTarget(const std::string& target, DiskError& error);

 private:
  std::vector<DriveEntry> volumes_;
  std::vector<DriveEntry> disks_;
};

}  // namespace rozodo::disk
