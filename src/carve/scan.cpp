#include "carve/scan.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "carve/deep_run.h"
#include "carve/listing_walk.h"
#include "carve/read/block_reader.h"
#include "carve/read/chunk_pipeline.h"
#include "carve/read/rescue_read.h"
#include "carve/result_list.h"
#include "carve/walk/extent_walk.h"
#include "carve/walk/signature_search.h"
#include "core/constants.h"
#include "core/sector_extent.h"

namespace rozodo::carve {

namespace {

// What the chunk reads of one invocation met.
struct ChunkTally {
  std::int64_t reads = 0;
  std::int64_t notOpened = 0;
  std::int64_t failures = 0;           // failed device reads, not opened included
  std::int64_t unreadableSectors = 0;  // volume sectors that no read delivered
  disk::DiskError openError;           // why the first failed open failed
  disk::DiskError readError;           // why the reads of the first chunk with failures failed
};

void CountChunkRead(const ChunkPipeline::Chunk& chunk, const core::ScanState& state,
                    ChunkTally& tally) {
  const RescueResult& read = *chunk.read;
  ++tally.reads;
  const core::SectorExtent volume{0, std::max<std::int64_t>(0, state.TotalSectors)};
  tally.failures += read.failedReads;
  // The last chunk reaches past the volume's end and comes back short: that is expected. A
  // device that ends inside the volume is not.
  if (!read.pastEnd.Intersection(volume).empty()) ++tally.failures;
  // Sectors left untried because a Stop ended the reading are not unreadable.
  if (!read.interrupted) {
    for (const core::SectorExtent& unread : read.unread)
      tally.unreadableSectors += unread.Intersection(volume).count;
    tally.unreadableSectors += read.pastEnd.Intersection(volume).count;
  }
  if (!read.opened && tally.notOpened++ == 0) tally.openError = chunk.error;
  if (read.failedReads > 0 && !tally.readError) tally.readError = chunk.error;
}

// A chunk searched in the image file's own pages, some of which went away meanwhile (the file
// shrank, or a page could not be read back): it read as zeros from then on, so nothing can be
// vouched for in it. It counts as a failed read of every one of its sectors.
void CountLostMapping(const ChunkPipeline::Chunk& chunk, const core::ScanState& state,
                      ChunkTally& tally) {
  const core::SectorExtent volume{0, std::max<std::int64_t>(0, state.TotalSectors)};
  const core::SectorExtent sectors{chunk.firstSector, core::kSectorsPerChunk};
  ++tally.failures;
  tally.unreadableSectors += sectors.Intersection(volume).count;
  if (!tally.readError) tally.readError = chunk.mapped->lostError();
}

enum class LoopEnd { kFinished, kClosing, kSuperseded };

// After an event point: the window may be closing, or a scan started inside a handler may have
// taken over the chunk buffer.
std::optional<LoopEnd> Interrupted(const CarveContext& context, std::uint64_t generation) {
  if (context.closing) return LoopEnd::kClosing;
  if (context.scanGeneration != generation) return LoopEnd::kSuperseded;
  return std::nullopt;
}

// Waits for the chunk at `firstSector` from the read-ahead, letting window events through
// while its read is outstanding: a Stop, a close or a timer tick never waits for the device.
// Without an interruption the chunk is there afterwards, unless a handler stopped the scan.
std::optional<LoopEnd> AwaitChunk(CarveContext& context, ChunkPipeline& pipeline,
                                  std::int64_t firstSector, std::uint64_t generation,
                                  std::optional<ChunkPipeline::Chunk>& chunk) {
  while (!(chunk = pipeline.Next(firstSector, context.chunkWait))) {
    context.window.ProcessEvents();
    if (auto end = Interrupted(context, generation)) return end;
    if (context.state.CurrentSector > context.state.TotalSectors) break;  // stopped
  }
  return std::nullopt;
}

// The per-sector loop over the chunk in memory. `search` gives, per sector, what the search
// of its window finds; events are still processed twice per sector, so a Stop or a timer tick
// never waits longer than one sector's work.
LoopEnd ScanChunk(CarveContext& context, BlockReader& reader, ChunkSearch& search,
                  std::uint64_t generation, std::int64_t& previousEndSector,
                  CandidateTally& tally) {
  core::ScanState& state = context.state;
  const std::int32_t sectors = state.SectorsPerChunk;
  const std::int64_t chunkFirstSector = state.CurrentSector;
  for (std::int32_t i = 1; i <= sectors; ++i) {
    context.ProcessEvents();
    if (auto end = Interrupted(context, generation)) return *end;
    if (state.CurrentSector > state.TotalSectors) break;  // stopped by a handler
    const std::uint16_t hit = search.FirstHit(static_cast<std::size_t>(i - 1));
    const std::int64_t foundSector = state.CurrentSector + i - 1;
    context.meter.Reached(chunkFirstSector + i);
    context.ProcessEvents();
    if (auto end = Interrupted(context, generation)) return *end;
    if (hit == kNoSignature) continue;
    // Read after the event point: a Stop there moves the walk past the volume's end.
    const std::int64_t startSector = state.CurrentSector + i - 1;
    // A walk starting inside the archive listed last can never be listed: skip its reads.
    if (startSector <= previousEndSector) {
      tally.Record(foundSector, hit, {RejectReason::kInsideListedArchive});
      continue;
    }
    CandidateOutcome outcome =
        WalkLocalHeaders(context, reader, startSector, hit, previousEndSector);
    // Sent past the volume's end by a Stop, the walk found nothing: the signature was never
    // really walked, and its reason says so.
    if (startSector != foundSector && !outcome.listed()) {
      outcome.rejection = RejectReason::kScanStopped;
    }
    tally.Record(foundSector, hit, outcome);
  }
  return LoopEnd::kFinished;
}

// The scan button offers `offer`: its caption is the front end's caption for it.
bool ScanButtonOffers(WindowPort& window, ScanButtonOffer offer) {
  return window.ScanButtonCaption() == window.DescribeScanButton(offer);
}

void SetScanButton(WindowPort& window, ScanButtonOffer offer) {
  window.SetScanButtonCaption(window.DescribeScanButton(offer));
}

// After the plain scan has searched the volume to its end: the deep pass, on a thread of its
// own, while the window's events go through here as they do between the plain scan's sectors;
// a Stop or a close never waits for one of its reads. Its entries are listed only when it ran
// to its end and nothing took the list over meanwhile.
std::optional<LoopEnd> RunDeepPassOfScan(CarveContext& context, std::uint64_t generation,
                                         DeepPassResult& result) {
  core::ScanState& state = context.state;
  result = RunDeepPass(
      context,
      [&context, &state, generation] {
        context.window.ProcessEvents();
        return !Interrupted(context, generation) && state.CurrentSector < core::kStopSentinel;
      },
      [&context, &state, generation] {
        return !Interrupted(context, generation) && state.CurrentSector < core::kStopSentinel;
      });
  if (result.added) return std::nullopt;
  return Interrupted(context, generation);
}

// Waits until the deep pass's indexing is through with the chunk the scan has just searched,
// letting window events through: the chunk's buffer goes back to the reader after this.
std::optional<LoopEnd> AwaitDeepIndexing(CarveContext& context, std::uint64_t generation) {
  while (!DeepIndexingCaughtUp(context)) {
    context.window.ProcessEvents();
    if (auto end = Interrupted(context, generation)) return end;
    if (context.state.CurrentSector > context.state.TotalSectors) {
      StopDeepIndexing(context);  // stopped: what the deep pass would have had is not wanted
      break;
    }
  }
  return std::nullopt;
}

}  // namespace

bool IsScanRunning(CarveContext& context) {
  return ScanButtonOffers(context.window, ScanButtonOffer::kStop);
}

void StopScanIfRunning(CarveContext& context) {
  if (IsScanRunning(context)) ScanVolume(context);
}

void AbandonForClose(CarveContext& context) {
  context.closing = true;
  context.state.CurrentSector = core::kStopSentinel;
}

void ScanVolume(CarveContext& context) {
  core::ScanState& state = context.state;
  WindowPort& window = context.window;
  bool stoppedHere = false;
  if (ScanButtonOffers(window, ScanButtonOffer::kScan)) {
    SetScanButton(window, ScanButtonOffer::kStop);
    state.CurrentSector = 0;
    window.SetDriveBoxEnabled(false);
    ClearResultList(window);
    ForgetDeepEntries(context);
    ++context.scanGeneration;
    StartDeepIndexing(context);
    context.report = {};
    context.meter.Start(state.TotalSectors, ScanMeter::Clock::now());
  } else {
    SetScanButton(window, ScanButtonOffer::kScan);
    state.CurrentSector = core::kStopSentinel;
    window.SetDriveBoxEnabled(true);
    window.SetProgressPosition(100);
    stoppedHere = true;
    context.meter.Stop(ScanMeter::Clock::now());
  }
  state.NextArchiveNumber = core::kFirstArchiveNumber;

  const std::uint64_t generation = context.scanGeneration;
  std::int64_t previousEndSector = 0;
  ChunkTally tally;
  CandidateTally candidates(context.explainCandidates);
  BlockReader reader(context.device, state.DriveLetter, state.TotalSectors);
  bool superseded = false;
  ChunkPipeline& pipeline = context.Pipeline();
  // The chunks are read one ahead, on a thread of their own; everything else stays here.
  if (state.CurrentSector < state.TotalSectors) {
    pipeline.Start(state.DriveLetter, state.CurrentSector, state.TotalSectors, context.rescue,
                   context.mapCachedImages);
  }
  while (state.CurrentSector < state.TotalSectors) {
    const std::int64_t firstSector = state.CurrentSector;
    std::optional<ChunkPipeline::Chunk> chunk;
    std::optional<LoopEnd> interrupted =
        AwaitChunk(context, pipeline, firstSector, generation, chunk);
    LoopEnd end = interrupted.value_or(LoopEnd::kFinished);
    state.SectorsPerChunk = core::kSectorsPerChunk;
    if (chunk) {
      CountChunkRead(*chunk, state, tally);
      IndexChunkForDeepPass(context, firstSector, chunk->bytes);
      reader.SetChunk(chunk->bytes, firstSector, chunk->read->unread);
      ChunkSearch search(chunk->bytes);
      end = ScanChunk(context, reader, search, generation, previousEndSector, candidates);
      if (end == LoopEnd::kFinished) {
        end = AwaitDeepIndexing(context, generation).value_or(LoopEnd::kFinished);
      } else if (end == LoopEnd::kClosing) {
        StopDeepIndexing(context);
      }
      if (chunk->mapped != nullptr && chunk->mapped->lost()) CountLostMapping(*chunk, state, tally);
    }
    if (end == LoopEnd::kFinished) {
      state.CurrentSector += core::kSectorsPerChunk;
      context.ProcessEvents();
      end = Interrupted(context, generation).value_or(LoopEnd::kFinished);
    }
    if (end == LoopEnd::kClosing) {
      StopDeepIndexing(context);
      pipeline.Cancel();
      return;
    }
    if (end == LoopEnd::kSuperseded) {
      // The newer scan finished the volume and owns the chunk buffer and the report now.
      superseded = true;
      break;
    }
  }
  reader.SetChunk({}, 0);
  if (!superseded) {
    pipeline.Cancel();  // after a stop, a read ahead still under way ends on its own, dropped
    context.meter.Finish(ScanMeter::Clock::now());  // a stopped run stays stopped
  }
  const bool volumeOpened = !(tally.reads > 0 && tally.notOpened == tally.reads);

  const bool deepRuns = DeepRecoveryChosen(context) && !superseded && !stoppedHere &&
                        volumeOpened && state.CurrentSector < core::kStopSentinel;
  if (!superseded && !deepRuns) StopDeepIndexing(context);
  DeepPassResult deep;
  if (deepRuns) {
    const std::optional<LoopEnd> end = RunDeepPassOfScan(context, generation, deep);
    if (end == LoopEnd::kClosing) return;
    superseded = end == LoopEnd::kSuperseded;
  }

  SetAllChecked(window, true);
  if (!stoppedHere) {
    ScanReport report;
    report.readErrors = tally.failures + reader.failures();
    report.unreadableSectors = tally.unreadableSectors;
    report.volumeOpened = volumeOpened;
    report.sizeKnown = state.TotalSectors > 0;
    report.stopped = state.CurrentSector >= core::kStopSentinel;
    report.openError = tally.openError;
    report.readError = tally.readError;
    report.deepRan = deepRuns;
    report.deepEntries = deep.added;
    report.deepCutShort = std::move(deep.cutShort);
    report.deepFailure = std::move(deep.failure);
    report.message = window.DescribeScanEnd(report);
    if (!superseded) {
      context.report = report;
      context.report.candidates = std::move(candidates);  // an explanation can be long: no copy
      if (context.scanEnding) context.scanEnding();
    }
    window.ShowMessage(report.message, window.DescribeEndTitle(), kMessageInformation);
    if (context.closing) return;  // the window went away while its message box was up
  }
  window.SetDriveBoxEnabled(true);
  SetScanButton(window, ScanButtonOffer::kScan);
}

}  // namespace rozodo::carve
