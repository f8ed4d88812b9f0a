#include "carve/scan.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "carve/block_reader.h"
#include "carve/chunk_pipeline.h"
#include "carve/extent_walk.h"
#include "carve/result_list.h"
#include "carve/signature_search.h"
#include "core/constants.h"
#include "disk/sector_reader.h"

namespace rozodo::carve {

namespace {

constexpr std::string_view kStartCaption = "扫描";
constexpr std::string_view kStopCaption = "停止";
constexpr std::string_view kDoneText = "扫描完成";
constexpr std::string_view kDoneTitle = "完成";

// What the chunk reads of one invocation met.
struct ChunkTally {
  std::int64_t reads = 0;
  std::int64_t notOpened = 0;
  std::int64_t failures = 0;  // not opened included
  disk::DiskError openError;  // why the first failed open failed
};

void CountChunkRead(const ChunkPipeline::Chunk& chunk, const core::ScanState& state,
                    ChunkTally& tally) {
  ++tally.reads;
  if (chunk.outcome == disk::ReadOutcome::kOk) return;
  // The last chunk reaches past the volume's end and comes back short: that is expected.
  const bool pastEnd = chunk.firstSector + core::kSectorsPerChunk > state.TotalSectors;
  if (chunk.outcome == disk::ReadOutcome::kShortRead && pastEnd) return;
  ++tally.failures;
  if (chunk.outcome == disk::ReadOutcome::kNotOpened && tally.notOpened++ == 0)
    tally.openError = chunk.error;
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
                  std::uint64_t generation, std::int64_t& previousEndSector) {
  core::ScanState& state = context.state;
  const std::int32_t sectors = state.SectorsPerChunk;
  const std::int64_t chunkFirstSector = state.CurrentSector;
  for (std::int32_t i = 1; i <= sectors; ++i) {
    context.ProcessEvents();
    if (auto end = Interrupted(context, generation)) return *end;
    if (state.CurrentSector > state.TotalSectors) break;  // stopped by a handler
    const std::uint16_t hit = search.FirstHit(static_cast<std::size_t>(i - 1));
    context.meter.Reached(chunkFirstSector + i);
    context.ProcessEvents();
    if (auto end = Interrupted(context, generation)) return *end;
    if (hit == kNoSignature) continue;
    // Read after the event point: a Stop there moves the walk past the volume's end.
    const std::int64_t startSector = state.CurrentSector + i - 1;
    // A walk starting inside the archive listed last can never be listed: skip its reads.
    if (startSector <= previousEndSector) continue;
    WalkLocalHeaders(context, reader, startSector, hit, previousEndSector);
  }
  return LoopEnd::kFinished;
}

std::string CompletionMessage(const ScanReport& report, WindowPort& window) {
  std::string message(kDoneText);
  if (!report.sizeKnown) {
    message += "\n无法确定卷的大小，没有扫描任何扇区";
  } else if (!report.volumeOpened) {
    message += "\n无法打开卷";
    if (report.openError) message += "：" + window.DescribeDiskError(report.openError);
  } else if (report.readErrors > 0) {
    message += "\n读取失败 " + std::to_string(report.readErrors) + " 次";
  }
  return message;
}

}  // namespace

bool IsScanRunning(CarveContext& context) {
  return context.window.ScanButtonCaption() == kStopCaption;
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
  if (window.ScanButtonCaption() == kStartCaption) {
    window.SetScanButtonCaption(kStopCaption);
    state.CurrentSector = 0;
    window.SetDriveBoxEnabled(false);
    ClearResultList(window);
    ++context.scanGeneration;
    context.report = {};
    context.meter.Start(state.TotalSectors, ScanMeter::Clock::now());
  } else {
    window.SetScanButtonCaption(kStartCaption);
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
  BlockReader reader(context.device, state.DriveLetter, state.TotalSectors);
  bool superseded = false;
  ChunkPipeline& pipeline = context.Pipeline();
  // The chunks are read one ahead, on a thread of their own; everything else stays here.
  if (state.CurrentSector < state.TotalSectors) {
    pipeline.Start(state.DriveLetter, state.CurrentSector, state.TotalSectors);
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
      reader.SetChunk(chunk->bytes, firstSector);
      ChunkSearch search(chunk->bytes);
      end = ScanChunk(context, reader, search, generation, previousEndSector);
    }
    if (end == LoopEnd::kFinished) {
      state.CurrentSector += core::kSectorsPerChunk;
      context.ProcessEvents();
      end = Interrupted(context, generation).value_or(LoopEnd::kFinished);
    }
    if (end == LoopEnd::kClosing) {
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

  SetAllChecked(window, true);
  if (!stoppedHere) {
    ScanReport report;
    report.readErrors = tally.failures + reader.failures();
    report.volumeOpened = !(tally.reads > 0 && tally.notOpened == tally.reads);
    report.sizeKnown = state.TotalSectors > 0;
    report.stopped = state.CurrentSector >= core::kStopSentinel;
    report.openError = tally.openError;
    report.message = CompletionMessage(report, window);
    if (!superseded) context.report = report;
    window.ShowMessage(report.message, kDoneTitle, kMessageInformation);
    if (context.closing) return;  // the window went away while its message box was up
  }
  window.SetDriveBoxEnabled(true);
  window.SetScanButtonCaption(kStartCaption);
}

}  // namespace rozodo::carve
