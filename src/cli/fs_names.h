#pragma once
// `scan --fs`: what the volume's file system says of each entry found, worded for the table and
// the JSON document. The file system is read once, after the scan, and each entry's first
// sector is looked up in it; with --unallocated the listing keeps only the entries that do not
// start in a live file. Nothing here changes an entry: the names stand beside them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "carve/headless_window.h"
#include "carve/result_list.h"
#include "cli/fs_undelete.h"
#include "core/scan_state.h"
#include "disk/device_port.h"
#include "fs/file_system.h"

namespace rozodo::cli {

struct FsSummary {
  fs::FsProblem problem = fs::FsProblem::kNone;
  std::string type;    // the file system's name, when recognised
  std::string detail;  // libtsk's words on a problem
  bool unallocatedOnly = false;
  bool complete = true;  // false when the walk stopped at a bound: some files are not named
  std::vector<std::optional<fs::FsFile>> files;  // per entry: the file its first sector is in
  std::vector<bool> allocated;                   // per entry: a live file holds its first sector
  // The file system read, kept for bringing deleted archives back after the scan's summary.
  std::shared_ptr<const fs::FileMap> map;
  // Deleted archives brought back through their records, listed after every other entry.
  std::vector<FsRecovered> recovered;

  // The file entry `index` is, when it starts where that file's data starts; an entry that
  // starts further in is something inside the file (an archive in a disk image), not the file.
  const fs::FsFile* OriginalFile(std::size_t index, std::int64_t startSector) const {
    if (index >= files.size() || !files[index]) return nullptr;
    return files[index]->firstSector == startSector ? &*files[index] : nullptr;
  }

  // Whether entry `index` is listed: always, unless --unallocated drops it.
  bool Listed(std::size_t index) const {
    return !unallocatedOnly || index >= allocated.size() || !allocated[index];
  }
};

// Reads the file system of the scanned volume and looks up every entry of `window`'s list.
FsSummary ReadEntryFiles(disk::DevicePort& port, const core::ScanState& state,
                         carve::HeadlessWindow& window, bool unallocatedOnly);

// {"path": ..., "deleted": ..., "modified": "2026-11-02T10:14:00Z" or null}
nlohmann::ordered_json FsFileJson(const fs::FsFile& file);
// The volume's part: {"type": "fat32"} or {"type": null, "problem": ..., "text": ...}.
nlohmann::ordered_json FsVolumeJson(const FsSummary& summary);
// The one line told when the file system gives no names ("" when it does).
std::string FsNoticeText(const FsSummary& summary);
// "/dir/name.zip", with " (deleted)" after a deleted file's path; control characters escaped.
std::string FsPathText(const fs::FsFile& file);

// For `--save --fs-names`: the file name each entry is saved under, "" where it keeps its
// display name. An entry that is a file of the file system takes that file's own name, made
// safe to create; a name that clashes (ignoring case) with a file already in the directory, with
// another entry's display name, or with an earlier entry's name gets " (2)", " (3)", ... before
// its extension. Only checked entries take names.
// The names of the entries come first, then those of `summary.recovered`, which take their
// files' names likewise.
std::vector<std::string> FsSaveNames(const FsSummary& summary,
                                     const std::vector<carve::ResultEntry>& entries,
                                     const std::vector<std::string>& namesInDirectory);

}  // namespace rozodo::cli
