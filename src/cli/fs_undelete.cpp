#include "cli/fs_undelete.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "carve/output/replacing_file.h"
#include "carve/read/rescue_read.h"
#include "carve/walk/extent_walk.h"
#include "carve/zip/format.h"
#include "cli/file_digest.h"
#include "core/constants.h"
#include "disk/sector_reader.h"

namespace rozodo::cli {

namespace {

constexpr auto kSector = static_cast<std::uint64_t>(core::kSectorBytes);

// Whether the file starts with a local header: the ZIP family (zip, jar, docx, odt, apk, ...).
bool StartsWithLocalHeader(disk::DevicePort& port, const std::string& letter, std::int64_t sector) {
  const disk::SectorRead read =
      disk::ReadVolumeSectorsReported(port, letter, sector, static_cast<std::uint32_t>(kSector));
  return read.outcome == disk::ReadOutcome::kOk && read.bytes.size() >= 4 &&
         std::memcmp(read.bytes.data(), carve::kLocalHeaderSignatureBytes, 4) == 0;
}

// Whether `entry` (with its deep findings) saves exactly the file's bytes: a plain entry that
// starts where the file does, the file lying in one run within it, or a whole archive of the
// deep pass made of the same ranges.
bool SameBytes(const carve::ResultEntry& entry, const carve::DeepSummary* deep,
               const std::vector<carve::ByteRange>& ranges) {
  if (deep != nullptr) return deep->exact && deep->fragments == ranges;
  if (ranges.size() != 1) return false;
  const auto start = static_cast<std::uint64_t>(entry.StartSector) * kSector;
  const auto end = start + static_cast<std::uint64_t>(entry.SectorCount) * kSector;
  return ranges.front().begin == start && ranges.front().end <= end;
}

}  // namespace

std::vector<carve::ByteRange> FileByteRanges(const fs::FsFile& file) {
  std::vector<carve::ByteRange> ranges;
  std::uint64_t left = file.size;
  for (const core::SectorExtent& run : file.runs) {
    if (left == 0) break;
    const auto begin = static_cast<std::uint64_t>(run.first) * kSector;
    const std::uint64_t bytes = std::min(left, static_cast<std::uint64_t>(run.count) * kSector);
    ranges.push_back({begin, begin + bytes});
    left -= bytes;
  }
  if (left > 0) ranges.clear();  // the runs do not hold the whole file: nothing to bring back
  return ranges;
}

std::vector<FsRecovered> DeletedArchives(disk::DevicePort& port, const std::string& driveLetter,
                                         const fs::FileMap& map,
                                         const std::vector<carve::ResultEntry>& entries,
                                         const std::vector<const carve::DeepSummary*>& deepEntries,
                                         std::int32_t& nextNumber) {
  std::vector<FsRecovered> found;
  // The entries by first sector, so each deleted file is matched in one lookup, not one pass
  // over every entry.
  std::multimap<std::int64_t, std::size_t> entryAt;
  for (std::size_t i = 0; i < entries.size(); ++i) entryAt.emplace(entries[i].StartSector, i);
  std::size_t tried = 0;
  for (const fs::FsFile& file : map.files()) {
    if (!file.deleted || file.runs.empty() || file.size < carve::kLocalHeaderFixedBytes) continue;
    const std::vector<carve::ByteRange> ranges = FileByteRanges(file);
    if (ranges.empty()) continue;
    if (++tried > kMaxDeletedFilesTried || found.size() >= kMaxRecovered) break;
    bool known = false;
    const auto [first, last] = entryAt.equal_range(file.firstSector);
    for (auto it = first; it != last && !known; ++it) {
      const std::size_t i = it->second;
      const carve::DeepSummary* deep = i < deepEntries.size() ? deepEntries[i] : nullptr;
      known = SameBytes(entries[i], deep, ranges);
    }
    if (known || !StartsWithLocalHeader(port, driveLetter, file.firstSector)) continue;
    const auto sectors =
        static_cast<std::int64_t>((file.size + kSector - 1) / kSector);  // the size it saves as
    found.push_back({carve::ArchiveDisplayName(nextNumber++, sectors), file});
  }
  return found;
}

SavedOutput SaveRecovered(carve::CarveContext& context, const FsRecovered& recovered,
                          const std::string& directory, const std::string& name) {
  SavedOutput out;
  carve::SavedFile& saved = out.file;
#ifdef _WIN32
  saved.path = directory + "\\" + name;
#else
  saved.path = directory + "/" + name;
#endif
  carve::ReplacingFile file(saved.path);
  if (!file.Open()) {
    saved.problem = file.problem();
    return out;
  }
  core::ByteBuffer chunk;
  for (const carve::ByteRange& range : FileByteRanges(recovered.file)) {
    // A range begins on a sector; it is read a megabyte at a time and written to its end.
    for (std::uint64_t at = range.begin; at < range.end;) {
      const std::uint64_t bytes = std::min<std::uint64_t>(range.end - at, 1 << 20);
      chunk.resize(static_cast<std::size_t>((bytes + kSector - 1) / kSector * kSector));
      const carve::RescueResult read = carve::ReadSectorsRescuing(
          context.device, context.state.DriveLetter, static_cast<std::int64_t>(at / kSector), chunk,
          context.rescue);
      if (!read.opened || read.volumeLost) {
        saved.problem = {read.opened ? carve::SaveProblemKind::kVolumeLost
                                     : carve::SaveProblemKind::kVolumeNotOpened,
                         0, context.device.LastError()};
        return out;
      }
      saved.unreadableSectors += read.ZeroSectors();
      if (!file.Write(core::ByteView(chunk.data(), static_cast<std::size_t>(bytes)))) {
        saved.problem = file.problem();
        return out;
      }
      at += bytes;
    }
  }
  if (!file.Commit()) {
    saved.problem = file.problem();
    return out;
  }
  saved.bytesWritten = recovered.file.size;
  if (std::optional<FileDigests> digests = DigestsOfFile(saved.path)) {
    out.sha256 = std::move(digests->sha256);
    out.md5 = std::move(digests->md5);
  }
  return out;
}

}  // namespace rozodo::cli
