#include "carve/save.h"

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "carve/deep_run.h"
#include "carve/output/place_kind.h"
#include "carve/output/replacing_file.h"
#include "carve/progress.h"
#include "carve/read/rescue_read.h"
#include "carve/result_list.h"
#include "core/constants.h"
#include "core/sector_extent.h"
#include "core/truncated_quotient.h"

namespace rozodo::carve {

namespace {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Why nothing can be saved as `name` in `destination`; none when it may be tried.
SaveProblem PlaceProblem(const std::string& destination, const std::string& name,
                         const std::string& path) {
  // An empty box would put every file at the root of the file system.
  if (destination.empty()) return {SaveProblemKind::kNoDestination, 0, {}};
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find(kPathSeparator) != std::string::npos) {
    return {SaveProblemKind::kInvalidName, 0, {}};
  }
  int systemCode = 0;
  const PlaceKind destinationKind = KindOfPlace(destination, systemCode);
  if (destinationKind == PlaceKind::kMissing) {
    return {SaveProblemKind::kDestinationUnusable, systemCode, {}};
  }
  if (destinationKind != PlaceKind::kDirectory) {
    return {SaveProblemKind::kDestinationNotDirectory, 0, {}};
  }
  if (KindOfPlace(path, systemCode) == PlaceKind::kDirectory) {
    return {SaveProblemKind::kNameIsDirectory, 0, {}};
  }
  return {};
}

SaveProblem VolumeProblem(disk::DevicePort& device, SaveProblemKind kind) {
  return {kind, 0, device.LastError()};
}

// Copies the entry's sectors, a chunk at a time through `chunk`, into its file; around bad
// sectors with `between` run after every read there. Nothing when `between` ended the reading
// (the window is closing): the file is not saved, and an earlier file of its name stays.
std::optional<SavedFile> SaveEntry(CarveContext& context, std::int32_t index,
                                   const ResultEntry& entry, const std::string& destination,
                                   core::ByteBuffer& chunk, const std::function<bool()>& between) {
  disk::DevicePort& device = context.device;
  SavedFile saved;
  saved.entry = index;
  std::string name = context.fileNameOf ? context.fileNameOf(index) : std::string();
  if (name.empty()) name = entry.DisplayName;
  saved.path = destination + kPathSeparator + name;
  if (SaveProblem problem = PlaceProblem(destination, name, saved.path)) {
    saved.problem = problem;
    return saved;
  }
  ReplacingFile file(saved.path);
  if (!file.Open()) {
    saved.problem = file.problem();
    return saved;
  }
  if (IsDeepEntry(context, index)) {
    SaveDeepEntry(context, index, entry, file, saved);
    return saved;
  }
  const core::SectorExtent archive{entry.StartSector, entry.SectorCount};
  const std::int64_t fullChunks = core::TruncatedQuotient(archive.count, core::kSectorsPerChunk);
  const std::int64_t rest = archive.count - fullChunks * core::kSectorsPerChunk;
  std::int64_t start = archive.first;
  for (std::int64_t c = 0; c <= fullChunks; ++c, start += core::kSectorsPerChunk) {
    const core::SectorExtent piece{start, c < fullChunks ? core::kSectorsPerChunk : rest};
    if (piece.empty()) break;  // the last chunk holds nothing of the entry: no need to read it
    chunk.resize(static_cast<std::size_t>(piece.byteCount()));
    const RescueResult read = ReadSectorsRescuing(device, context.state.DriveLetter, piece.first,
                                                  chunk, context.rescue, between);
    if (read.interrupted) return std::nullopt;
    // Zeros in place of a whole volume are no recovery: the file is not saved, and an
    // earlier file of its name stays.
    if (!read.opened) {
      saved.problem = VolumeProblem(device, SaveProblemKind::kVolumeNotOpened);
      return saved;
    }
    if (read.volumeLost) {
      saved.problem = VolumeProblem(device, SaveProblemKind::kVolumeLost);
      return saved;
    }
    saved.unreadableSectors += read.ZeroSectors();
    if (!file.Write(chunk)) {
      saved.problem = file.problem();
      return saved;
    }
  }
  if (!file.Commit()) {
    saved.problem = file.problem();
    return saved;
  }
  saved.bytesWritten = static_cast<std::uint64_t>(archive.byteCount());
  return saved;
}

void ShowSaveProgress(WindowPort& window, std::int32_t visited, std::int32_t count) {
  const double percent = static_cast<double>(visited) / (static_cast<double>(count) / 100.0);
  window.SetProgressPosition(static_cast<int>(percent));
  const double rounded =
      std::round(percent * 100.0) / 100.0;  // halves away from zero, as the scan's
  window.SetPercentLabel(window.DescribePercent(PercentReadout::Percent(rounded)));
}

}  // namespace

SaveReport SaveCheckedArchivesReported(CarveContext& context) {
  WindowPort& window = context.window;
  SaveReport report;
  window.Wait(500);
  window.SetTimerInterval(0);  // the scan's progress display would overwrite the save's
  window.BrowseDestination();
  report.destination = window.Destination();
  if (context.confirmDestination && !context.confirmDestination(report.destination)) {
    report.declined = true;
    if (!context.closing) window.SetTimerInterval(core::kProgressTimerMs);
    return report;
  }

  const std::int32_t count = ResultCount(window);
  core::ByteBuffer chunk;  // one buffer for every read of every entry
  // A bad area inside an entry is read around with an event point after every read there, so
  // the window answers while it lasts; the save's own point stays once per entry.
  const std::function<bool()> between = [&context] {
    context.window.ProcessEvents();
    return !context.closing;
  };
  for (std::int32_t i = 1; i <= count; ++i) {
    window.ProcessEvents();
    if (context.closing) {
      report.interrupted = true;
      return report;
    }
    // A new scan started at the event point may have emptied the list: such an index has
    // no entry and counts as unchecked.
    if (IsResultChecked(window, i - 1)) {
      if (const std::optional<ResultEntry> entry = ReadResultEntry(window, i - 1)) {
        std::optional<SavedFile> saved =
            SaveEntry(context, i - 1, *entry, report.destination, chunk, between);
        if (!saved) {
          report.interrupted = true;
          return report;
        }
        report.files.push_back(std::move(*saved));
      }
    }
    ShowSaveProgress(window, i, count);
  }
  chunk = {};

  const bool clean = report.failedCount() == 0 && report.incompleteCount() == 0;
  window.ShowMessage(window.DescribeSaveEnd(report), window.DescribeEndTitle(),
                     clean ? kMessageInformation : kMessageWarning);
  if (context.closing) return report;
  window.SetTimerInterval(core::kProgressTimerMs);
  return report;
}

void SaveCheckedArchives(CarveContext& context) { SaveCheckedArchivesReported(context); }

}  // namespace rozodo::carve
