#include "fs/file_map.h"

#include <algorithm>

namespace rozodo::fs {

void FileMap::Add(FsFile file, const std::vector<core::SectorExtent>& runs) {
  const auto index = static_cast<std::uint32_t>(files_.size());
  std::vector<Run>& into = file.deleted ? deleted_ : live_;
  file.runs.clear();
  bool kept = false;
  bool whole = true;
  for (const core::SectorExtent& extent : runs) {
    if (extent.empty()) continue;
    if (live_.size() + deleted_.size() >= kMaxRuns) {
      complete_ = false;
      whole = false;
      break;
    }
    if (file.deleted) {
      if (!file.runs.empty() && file.runs.back().end() == extent.first) {
        file.runs.back().count += extent.count;
      } else {
        file.runs.push_back(extent);
      }
    }
    // A file's runs often follow on from each other: one run for them all.
    if (kept && into.back().extent.end() == extent.first) {
      into.back().extent.count += extent.count;
      continue;
    }
    if (!kept) file.firstSector = extent.first;  // runs come in file order
    into.push_back({extent, index});
    kept = true;
  }
  if (!whole) file.runs.clear();  // a deleted file only partly placed cannot be brought back
  if (kept) files_.push_back(std::move(file));
}

void FileMap::Finish() {
  const auto byFirst = [](const Run& a, const Run& b) { return a.extent.first < b.extent.first; };
  std::sort(live_.begin(), live_.end(), byFirst);
  std::sort(deleted_.begin(), deleted_.end(), byFirst);
}

const FileMap::Run* FileMap::Find(const std::vector<Run>& runs, std::int64_t sector) {
  // The last run starting at or before the sector; deleted runs may overlap one another, so a
  // few before it are tried as well.
  auto after = std::upper_bound(runs.begin(), runs.end(), sector,
                                [](std::int64_t s, const Run& r) { return s < r.extent.first; });
  for (int tried = 0; after != runs.begin() && tried < 8; ++tried) {
    --after;
    if (after->extent.Contains(sector)) return &*after;
  }
  return nullptr;
}

const FsFile* FileMap::FileAt(std::int64_t sector) const {
  if (const Run* run = Find(live_, sector)) return &files_[run->file];
  // Deleted files may share clusters (one freed, then given to the next and freed again): the
  // one whose data starts at the sector is the likelier owner of what starts there.
  const FsFile* found = nullptr;
  auto after = std::upper_bound(deleted_.begin(), deleted_.end(), sector,
                                [](std::int64_t s, const Run& r) { return s < r.extent.first; });
  for (int tried = 0; after != deleted_.begin() && tried < 8; ++tried) {
    --after;
    if (!after->extent.Contains(sector)) continue;
    const FsFile& file = files_[after->file];
    if (file.firstSector == sector) return &file;
    if (found == nullptr) found = &file;
  }
  return found;
}

bool FileMap::AllocatedAt(std::int64_t sector) const { return Find(live_, sector) != nullptr; }

}  // namespace rozodo::fs
