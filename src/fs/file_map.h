#pragma once
// What a volume's file system says about its sectors: which file's data holds a sector, that
// file's path, whether it was deleted, and when it was last written. Built once per volume from
// the file system's data runs (fs/file_system.h) and then asked once per entry, so a scan's
// entries can carry the names the user gave their files and the listing can keep to free space.
//
// Runs of live files and of deleted files are kept apart: a deleted file's clusters may since
// have gone to a live file, and then the live file is what the sector holds. The index is
// bounded (kMaxRuns): past it, further runs are not kept and `complete()` says so; the reader
// says so too when it stopped walking early (MarkIncomplete).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/sector_extent.h"

namespace rozodo::fs {

struct FsFile {
  std::string path;                      // from the volume's root, "/" between folders, UTF-8
  bool deleted = false;                  // the file's name or record is no longer allocated
  std::optional<std::int64_t> modified;  // last write, seconds since 1970 (UTC), when known
  std::int64_t firstSector = -1;         // where the file's data begins; set by FileMap::Add
  std::uint64_t size = 0;                // the file's length in bytes, as its record says
  // A deleted file's data runs in file order (whole sectors, the last one's tail past `size`):
  // what bringing it back reads. Kept for deleted files only; set by FileMap::Add.
  std::vector<core::SectorExtent> runs{};
};

class FileMap {
 public:
  // About 24 bytes a run: a volume of millions of fragments stays within a few hundred MB.
  static constexpr std::size_t kMaxRuns = 8'000'000;

  // Adds a file and the volume sectors its data lies in. A file without sectors is not kept.
  void Add(FsFile file, const std::vector<core::SectorExtent>& runs);
  // Sorts the runs for lookup; called once after the last Add.
  void Finish();
  // Some files were left out: the walk that fills the map stopped short of the whole volume.
  void MarkIncomplete() { complete_ = false; }

  // The file whose data holds `sector`: a live file before a deleted one; nothing when no
  // file's data holds it.
  const FsFile* FileAt(std::int64_t sector) const;
  // Whether a live file's data holds `sector`.
  bool AllocatedAt(std::int64_t sector) const;

  std::size_t fileCount() const { return files_.size(); }
  // Every file kept, live and deleted, in the order they were added.
  const std::vector<FsFile>& files() const { return files_; }
  bool complete() const { return complete_; }

 private:
  struct Run {
    core::SectorExtent extent;
    std::uint32_t file = 0;
  };
  static const Run* Find(const std::vector<Run>& runs, std::int64_t sector);

  std::vector<FsFile> files_;
  std::vector<Run> live_;
  std::vector<Run> deleted_;
  bool complete_ = true;
};

}  // namespace rozodo::fs
