#pragma once
// `scan --fs`: deleted archives brought back through the file system's own records. A deleted
// file whose record still holds its data runs (NTFS keeps them until the record is reused) and
// whose data begins with a local header is read run after run, exactly as the file was, also
// where carving could not place its fragments. Each becomes an entry of its own, numbered on
// after the scan's and the deep pass's, unless one of those already holds the same bytes: then
// that entry stands, with the file's path beside it.
#include <cstdint>
#include <string>
#include <vector>

#include "carve/context.h"
#include "carve/deep/findings.h"
#include "carve/result_list.h"
#include "cli/scan_results.h"
#include "disk/device_port.h"
#include "fs/file_map.h"

namespace rozodo::cli {

struct FsRecovered {
  std::string displayName;  // "10000005-(12KB).ZIP", numbered on after the other entries
  fs::FsFile file;          // the deleted file: path, time, size, runs
  bool checked = true;
};

// Bounds on what a crafted file system can make the search cost: deleted files whose first
// sector is read, and archives brought back.
inline constexpr std::size_t kMaxDeletedFilesTried = 200'000;
inline constexpr std::size_t kMaxRecovered = 100'000;

// The file's bytes as volume ranges, in file order, ending at its size.
std::vector<carve::ByteRange> FileByteRanges(const fs::FsFile& file);

// The deleted ZIP archives of `map` not already among `entries` (with `deepEntries`, one per
// entry, nothing for a plain one), named from `nextNumber` on (which it advances).
std::vector<FsRecovered> DeletedArchives(disk::DevicePort& port, const std::string& driveLetter,
                                         const fs::FileMap& map,
                                         const std::vector<carve::ResultEntry>& entries,
                                         const std::vector<const carve::DeepSummary*>& deepEntries,
                                         std::int32_t& nextNumber);

// Saves `recovered` as `directory`/`name`, its runs read around bad sectors as every save is.
SavedOutput SaveRecovered(carve::CarveContext& context, const FsRecovered& recovered,
                          const std::string& directory, const std::string& name);

}  // namespace rozodo::cli
