#pragma once
// Reading a volume's file system (NTFS, FAT, exFAT, ext2/3/4, HFS+, ISO 9660, ...) into a
// FileMap, through The Sleuth Kit where this build has it. The volume is read through the
// device port, sector by sector, as the scan reads it, so attached images, split and E01 images
// and the machine's volumes are all the same to it. What went wrong is a value; the front ends
// word it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "disk/device_port.h"
#include "fs/file_map.h"

namespace rozodo::fs {

enum class FsProblem {
  kNone,
  kNotInThisBuild,  // this build has no file-system reader
  kNotRecognised,   // no file system the reader knows starts at the volume's first sector
  kUnreadable,      // one was recognised, but its folders could not be walked (damaged)
};

struct FsReading {
  std::optional<FileMap> map;  // when a file system was recognised and walked
  FsProblem problem = FsProblem::kNone;
  std::string type;    // the file system's name ("fat32", "ext4", ...), when recognised
  std::string detail;  // the reader's own words on a problem, for the curious
};

// Reads the file system of the volume `driveLetter` of `port`, `totalSectors` long.
FsReading ReadFileSystem(disk::DevicePort& port, std::string_view driveLetter,
                         std::int64_t totalSectors);

}  // namespace rozodo::fs
