#include "fs/file_map.h"

#include <algorithm>

namespace rozodo::fs {

void FileMap::Add(FsFile file, const std::vector<core::SectorExtent>& runs) {
  const auto index = static_cast<std::uint32_t>(files_.size());
  std::vector<Run>& into = file.deleted ? deleted_ : live_;
  bool kept = false;
  for (const core::SectorExtent& extent : runs) {
    if (extent.empty()) continue;
    if (live_.size() + deleted_.size() >= kMaxRuns) {
      complete_ = false;
      break;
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
  const Run* run = Find(live_, sector);
  if (run == nullptr) run = Find(deleted_, sector);
  return run ? &files_[run->file] : nullptr;
}

bool FileMap::AllocatedAt(std::int64_t sector) const { return Find(live_, sector) != nullptr; }

}  // namespace rozodo::fs
