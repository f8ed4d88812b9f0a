#pragma once
// What a volume's total size query answers for a volume of the drive table.
#include <cstdint>
#include <functional>
#include <optional>

#include "disk/disk_error.h"
#include "disk/drives/drive_table.h"

namespace rozodo::disk {

// The bytes of the image or device behind a volume; nothing, with the error set, when it cannot
// be opened.
using SourceBytes = std::function<std::optional<std::uint64_t>(DiskError& error)>;

// On Windows the machine's own volumes answer with the size their file system reports
// (GetDiskFreeSpaceExW), which fails for a volume whose file system cannot be mounted; disk
// images, and every volume on Linux, with `sourceBytes`. Nothing, with `error` set, when the
// size cannot be found.
std::optional<std::uint64_t> VolumeReportedBytes(const DriveEntry& volume,
                                                 const SourceBytes& sourceBytes, DiskError& error);

}  // namespace rozodo::disk
