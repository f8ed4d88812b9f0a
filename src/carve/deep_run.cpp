#include "carve/deep_run.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "carve/deep/entry_check.h"
#include "carve/deep/writer.h"
#include "carve/deep_session.h"
#include "carve/read/rescue_read.h"
#include "carve/walk/extent_walk.h"
#include "core/constants.h"

namespace rozodo::carve {

namespace {

// The extents of the entries the list holds, which the deep pass leaves out.
std::vector<KnownExtent> ListedExtents(WindowPort& window) {
  std::vector<KnownExtent> known;
  for (const ResultEntry& entry : ReadResultEntries(window)) {
    known.push_back({entry.StartSector, entry.SectorCount});
  }
  return known;
}

// Appends the entries to the result list after those there (numbered on) and keeps them in the
// session's listing; tells the session's hook about each. Returns how many were added.
int ListDeepEntries(CarveContext& context, DeepEntryStore entries) {
  core::ScanState& state = context.state;
  DeepSession& deep = *context.deep;
  deep.listing.Hold(std::move(entries));
  const DeepEntryStore& held = deep.listing.Held();
  int added = 0;
  for (std::size_t k = 0; k < held.size(); ++k) {
    const DeepSummary& entry = held.Summary(k);
    const std::int64_t sectors = entry.ArchiveSectors();
    const auto firstSector = static_cast<std::int64_t>(entry.FirstByte() / core::kSectorBytes);
    const std::int32_t index = ResultCount(context.window);
    AppendResultEntry(context.window, ArchiveDisplayName(state.NextArchiveNumber, sectors),
                      firstSector, sectors);
    state.NextArchiveNumber += 1;
    deep.listing.List(index, k);
    if (deep.entryListed) deep.entryListed(index, entry);
    ++added;
  }
  return added;
}

SaveProblem VolumeProblem(disk::DevicePort& device, SaveProblemKind kind) {
  return {kind, 0, device.LastError()};
}

}  // namespace

std::unique_ptr<DeviceVolumeReader> OpenDeepVolume(CarveContext& context) {
  return OpenVolumeReader(context.device, context.state.DriveLetter, context.state.TotalSectors);
}

bool DeepRecoveryChosen(const CarveContext& context) { return context.deep->recovery; }

std::optional<double> DeepProgress(const CarveContext& context) { return context.deep->progress; }

void ForgetDeepEntries(CarveContext& context) {
  context.deep->listing.Clear();
  context.deep->listedArchiveBytes.clear();
}

std::optional<std::uint64_t> ListedArchiveBytes(const CarveContext& context,
                                                std::int64_t startSector) {
  const auto& known = context.deep->listedArchiveBytes;
  const auto it = known.find(startSector);
  if (it == known.end()) return std::nullopt;
  return it->second;
}

void StartDeepIndexing(CarveContext& context) {
  DeepSession& deep = *context.deep;
  // Dropped before the choice is looked at, so an earlier scan's feed ends even when this scan
  // runs without a deep pass.
  deep.feed.reset();
  if (!deep.recovery) return;
  deep.feed = std::make_unique<DeepFeed>(deep.options.index);
  deep.feedGeneration = context.scanGeneration;
}

void IndexChunkForDeepPass(CarveContext& context, std::int64_t firstSector, core::ByteView bytes) {
  DeepSession& deep = *context.deep;
  // A feed stamped with another scan's generation takes no chunk, so one index never mixes the
  // bytes of two scans.
  if (!deep.feed || deep.feedGeneration != context.scanGeneration) return;
  // The sectors from the chunk's start to the volume's end, or 0 when it starts beyond that end.
  // On a volume of 1000 sectors, an 8-sector chunk at sector 996 gives the feed its first 4
  // sectors.
  const std::int64_t sectors = std::max<std::int64_t>(0, context.state.TotalSectors - firstSector);
  const auto inside = static_cast<std::size_t>(std::min<std::uint64_t>(
      bytes.size(), static_cast<std::uint64_t>(sectors) * core::kSectorBytes));
  deep.feed->Give(static_cast<std::uint64_t>(firstSector) * core::kSectorBytes,
                  bytes.first(inside));
}

bool DeepIndexingCaughtUp(CarveContext& context) {
  DeepSession& deep = *context.deep;
  return !deep.feed || deep.feed->Done(context.chunkWait);
}

void StopDeepIndexing(CarveContext& context) {
  DeepSession& deep = *context.deep;
  // A scan that is no longer the current one leaves the feed alone if a newer scan has started its
  // own.
  if (deep.feed && deep.feedGeneration == context.scanGeneration) deep.feed.reset();
}

DeepPassResult RunDeepPass(CarveContext& context, const std::function<bool()>& goOn,
                           const std::function<bool()>& mayList) {
  core::ScanState& state = context.state;
  DeepSession& deep = *context.deep;
  std::optional<DeepIndexer> indexer;
  // The index has to be taken before the feed is reset. Without a feed of this scan, the run
  // starts with no index.
  if (deep.feed && deep.feedGeneration == context.scanGeneration) indexer = deep.feed->Take();
  deep.feed.reset();
  // The plain scan's chunk buffers are not needed while the deep pass runs.
  context.Pipeline().ReleaseBuffers();
  const std::shared_ptr<DeepRun> run =
      deep.Worker().Start(context.device, state.DriveLetter, state.TotalSectors,
                          ListedExtents(context.window), deep.options, std::move(indexer));
  // Stays empty until a wait returns the outcome, so leaving the loop through goOn returns a
  // result without a count.
  std::optional<DeepOutcome> found;
  do {
    deep.progress = run->progress();
    if (!goOn()) {
      run->Stop();  // it ends in the background; what it finds is dropped
      break;
    }
  } while (!(found = run->Wait(context.chunkWait)));
  // Cleared ahead of the returns below, so DeepProgress reports nothing once the pass is over,
  // stopped or not.
  deep.progress.reset();
  DeepPassResult result;
  if (!found) return result;
  for (const DeepLimit limit : found->report.cutShort)
    result.cutShort.emplace_back(DeepLimitName(limit));
  result.failure = found->report.failure;
  // The limits and the failure are already in the result, so they are reported even when listing
  // is refused. The count then stays empty, unlike the 0 of a pass that found nothing to add.
  if (!mayList()) return result;
  for (const ByteRange& r : found->report.listedWhole) {
    // Lookups go by start sector, so an archive that begins inside a sector has no usable key and
    // is left out.
    if (r.begin % core::kSectorBytes == 0)
      deep.listedArchiveBytes[static_cast<std::int64_t>(r.begin / core::kSectorBytes)] = r.size();
  }
  result.added = ListDeepEntries(context, std::move(found->entries));
  return result;
}

bool IsDeepEntry(const CarveContext& context, std::int32_t index) {
  return context.deep->listing.Find(index) != nullptr;
}

namespace {

// Checks the members the pass listed by the archive's structure alone, keeps what the check
// found for the entry's next save or preview, and tells the front end the entry again when that
// changed its health: its words for the entry are then the check's. Where the finding cannot be
// kept (the temporary file would not take it), the next save or preview checks again.
void CheckListed(CarveContext& context, std::int32_t index, VolumeReader& volume, DeepEntry& deep) {
  DeepSession& session = *context.deep;
  const DeepHealth before = deep.health;
  CheckDeepEntry(volume, deep, session.options);
  if (deep.health == before || !session.listing.Replace(index, deep)) return;
  if (session.entryListed) session.entryListed(index, *session.listing.Find(index));
}

}  // namespace

void SaveDeepEntry(CarveContext& context, std::int32_t index, const ResultEntry& entry,
                   ReplacingFile& file, SavedFile& saved) {
  std::string unread;
  std::optional<DeepEntry> deep = context.deep->listing.Load(index, unread);
  if (!deep) {
    if (!unread.empty()) saved.problem = {SaveProblemKind::kFindingsUnreadable, 0, {}};
    return;
  }
  disk::DevicePort& device = context.device;
  core::ByteBuffer probe(core::kSectorBytes);
  if (!ReadSectorsRescuing(device, context.state.DriveLetter, entry.StartSector, probe).opened) {
    saved.problem = VolumeProblem(device, SaveProblemKind::kVolumeNotOpened);
    return;
  }
  const std::unique_ptr<DeviceVolumeReader> volume = OpenDeepVolume(context);
  // Members the pass listed by the archive's structure alone are checked now, before any byte
  // of them is saved.
  CheckListed(context, index, *volume, *deep);
  ReplacingFileSink sink(file);
  const DeepWriteResult written = WriteDeepArchive(*volume, *deep, sink);
  if (!written.ok) {
    saved.problem =
        file.problem() ? file.problem() : VolumeProblem(device, SaveProblemKind::kVolumeLost);
    return;
  }
  if (!file.Commit()) {
    saved.problem = file.problem();
    return;
  }
  saved.bytesWritten = written.bytesWritten;
  saved.unreadableSectors = static_cast<std::int64_t>(
      (written.unreadableBytes + core::kSectorBytes - 1) / core::kSectorBytes);
}

void PreviewDeepEntry(CarveContext& context, std::int32_t index) {
  std::string unread;
  std::optional<DeepEntry> deep = context.deep->listing.Load(index, unread);
  if (!deep) return;  // as for an archive whose sectors cannot be read: nothing to show
  if (deep->health.unchecked > 0) CheckListed(context, index, *OpenDeepVolume(context), *deep);
  for (const DeepMemberName& member : DeepMemberNames(*deep)) {
    context.window.PreviewAppend(member.name, member.utf8);
  }
}

}  // namespace rozodo::carve
