#pragma once
// What a volume's total size query answers for a volume of the drive table.
#include <cstdint>
#include <optional>

#include "disk/disk_error.h"
#include "disk/drive_table.h"

namespace rozodo::disk {

// On Windows the machine's own volumes answer with the size their file system reports
// (GetDiskFreeSpaceExW), which fails for a volume whose file system cannot be mounted; disk
// images, and every volume on Linux, with the bytes of the image or device. Nothing, with
// `error` set, when the size cannot be found.
std::optional<std::uint64_t> VolumeReportedBytes(const DriveEntry& volume, DiskError& error);

// The bytes of the image or device behind the volume.
std::optional<std::uint64_t> VolumeSourceBytes(const DriveEntry& volume, DiskError& error);

}  // namespace rozodo::disk
