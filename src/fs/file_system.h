#pragma once
// Reading a volume's file systems (NTFS, FAT, exFAT, ext2/3/4, HFS+, ISO 9660, ...) into a
// FileMap, through The Sleuth Kit where this build has it. The volume is read through the
// device port, sector by sector, as the scan reads it, so attached images, split and E01 images
// and the machine's volumes are all the same to it. A whole disk with a partition table (MBR,
// GPT, ...) has the file system of each partition read into the one map, its runs in the disk's
// own sectors; a volume without one is read as one file system from its first sector. What went
// wrong is a value; the front ends word it.
//
// The disk is untrusted: at most kMaxPartitions partitions are tried and kMaxWalkEntries folder
// entries visited in all, and a file's runs past kMaxFileRuns are not kept; a walk cut short
// leaves the map incomplete (FileMap::complete) rather than failing.
#include <cstddef>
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
  kNotRecognised,   // no file system the reader knows, in any partition or at the first sector
  kUnreadable,      // some were recognised, but none's folders could be walked (damaged)
};

struct FsReading {
  std::optional<FileMap> map;  // when a file system was recognised and walked (one at least)
  FsProblem problem = FsProblem::kNone;
  // The file system's name ("fat32", "ext4", ...), when recognised; on a partitioned disk the
  // table's name before those of the partitions' file systems, in the table's order:
  // "gpt: fat32, ext4", "mbr: ntfs".
  std::string type;
  std::string detail;  // the reader's own words on a problem, for the curious
};

// Bounds on the work one reading does; see above.
inline constexpr int kMaxPartitions = 128;
inline constexpr std::int64_t kMaxWalkEntries = 2'000'000;
inline constexpr std::size_t kMaxFileRuns = 1 << 20;

// Reads the file systems of the volume `driveLetter` of `port`, `totalSectors` long.
FsReading ReadFileSystem(disk::DevicePort& port, std::string_view driveLetter,
                         std::int64_t totalSectors);

// The version of The Sleuth Kit this build reads file systems with; nothing in a build without.
std::optional<std::string> FileSystemLibraryVersion();

}  // namespace rozodo::fs
