// The scan's read-ahead: chunk reads one ahead on a thread of their own, in order, each the
// one whole-chunk read the scan makes; a Stop or a close never waits for a read that hangs.
#include "carve/read/chunk_pipeline.h"

#include <gtest/gtest.h>

#include <future>

#include "carve/carve_fixture.h"
#include "carve/scan.h"
#include "carve/walk/signature_search.h"
#include "carve/zip_image.h"
#include "core/constants.h"
#include "support/gated_device.h"
#include "support/memory_device.h"
#include "support/scripted_window.h"

namespace rozodo::carve {
namespace {

using std::chrono::milliseconds;
using testing::GatedDevice;

constexpr std::int64_t kChunk = core::kSectorsPerChunk;
constexpr std::int64_t kChunkBytes = core::kChunkBytes;

// Three and a half chunks of sectors, each chunk's first byte its number.
std::shared_ptr<const core::ByteBuffer> Volume() {
  static const auto bytes = [] {
    auto image = std::make_shared<core::ByteBuffer>(static_cast<std::size_t>(350000) * 512);
    for (int c = 0; c < 4; ++c) (*image)[static_cast<std::size_t>(c * kChunkBytes)] = 0xA0 + c;
    return std::shared_ptr<const core::ByteBuffer>(image);
  }();
  return bytes;
}

// The volume behind a gate and a run over it from sector 0; its reads wait at the gate.
struct HeldRun {
  disk::MemoryDevice memory;
  GatedDevice device{memory};
  ChunkPipeline pipeline{device};

  HeldRun() {
    memory.AddVolume('C', Volume());
    device.Hold();
    pipeline.Start("C", 0, 350000);
  }
  ~HeldRun() { device.Release(); }  // before the pipeline waits for its read
};

TEST(ChunkPipeline, ReadsEachChunkOnceInOrderOneAhead) {
  HeldRun run;
  GatedDevice& device = run.device;
  ChunkPipeline& pipeline = run.pipeline;

  EXPECT_FALSE(pipeline.Next(0, milliseconds(20))) << "the read still hangs";
  device.Release(2);  // chunks 0 and 1 may be read; the reader then waits for a buffer
  auto chunk = pipeline.Next(0, std::chrono::seconds(20));
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->firstSector, 0);
  ASSERT_EQ(chunk->bytes.size(), static_cast<std::size_t>(kChunkBytes));
  EXPECT_EQ(chunk->bytes[0], 0xA0);
  ASSERT_TRUE(device.WaitForReads(2));
  // Both buffers are taken (chunk 0 in use, chunk 1 read ahead): no third read starts.
  device.Release(5);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(device.readsArrived(), 2);

  chunk = pipeline.Next(kChunk, std::chrono::seconds(20));  // hands chunk 0's buffer back
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->bytes[0], 0xA1);
  for (std::int64_t c = 2; c <= 3; ++c) {
    chunk = pipeline.Next(c * kChunk, std::chrono::seconds(20));
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->bytes[0], 0xA0 + c);
    EXPECT_EQ(chunk->read->pastEnd.count, c == 3 ? 50000 : 0);
  }
  // The last chunk came back short, and the read on behind it found the end: no chunk more.
  EXPECT_EQ(run.memory.calls().readPositions,
            (std::vector<std::int64_t>{0, kChunkBytes, 2 * kChunkBytes, 3 * kChunkBytes,
                                       350000LL * 512}));
  EXPECT_FALSE(pipeline.Next(4 * kChunk, milliseconds(50)));
  EXPECT_EQ(run.memory.calls().opens, 4);
}

TEST(ChunkPipeline, CancelAndRestartDropAReadStillUnderWay) {
  HeldRun run;
  ASSERT_TRUE(run.device.WaitForReads(1));
  run.pipeline.Cancel();  // returns at once, the read still hangs
  run.pipeline.Start("C", 2 * kChunk, 350000);
  run.device.Release();
  const auto chunk = run.pipeline.Next(2 * kChunk, std::chrono::seconds(20));
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->bytes[0], 0xA2) << "the new run's chunk, not the dropped one";
}

TEST(ChunkPipeline, ReportsTheReadersOwnFailure) {
  disk::MemoryDevice memory;
  memory.faults().failOpen = true;
  ChunkPipeline pipeline(memory);
  pipeline.Start("C", 0, 10);
  const auto chunk = pipeline.Next(0, std::chrono::seconds(20));
  ASSERT_TRUE(chunk);
  EXPECT_TRUE(chunk->bytes.empty());
  EXPECT_FALSE(chunk->read->opened);
  EXPECT_EQ(chunk->error.kind, disk::DiskErrorKind::kAccessDenied);
  EXPECT_EQ(memory.LastError().kind, disk::DiskErrorKind::kNone) << "this thread failed nothing";
}

TEST(ChunkPipeline, GoingAwayWaitsForTheReadUnderWay) {
  disk::MemoryDevice memory;
  memory.AddVolume('C', Volume());
  GatedDevice device(memory);
  device.Hold();
  auto pipeline = std::make_unique<ChunkPipeline>(device);
  pipeline->Start("C", 0, 350000);
  ASSERT_TRUE(device.WaitForReads(1));
  auto gone = std::async(std::launch::async, [&] { pipeline.reset(); });
  EXPECT_EQ(gone.wait_for(milliseconds(100)), std::future_status::timeout);
  device.Release();
  gone.get();
  EXPECT_EQ(device.readsDone(), device.readsArrived()) << "no read outlived the pipeline";
}

// The scan over a device that hangs in its first chunk read.
struct HangingScan {
  core::ScanState state;
  disk::MemoryDevice memory;
  GatedDevice device{memory};
  testing::ScriptedWindow window;
  CarveContext context{state, device, window};

  HangingScan() {
    memory.AddVolume('C', Volume());
    state.DriveLetter = "C";
    state.TotalSectors = 350000;
    context.chunkWait = milliseconds(5);
    device.Hold();
  }
  ~HangingScan() { device.Release(); }
};

TEST(ChunkPipeline, StopAndCloseAnswerWhileAReadHangs) {
  {
    HangingScan scan;
    scan.window.AtEventPoint(3, [&] { ScanVolume(scan.context); });  // the Stop press
    ScanVolume(scan.context);
    EXPECT_EQ(scan.device.readsDone(), 0) << "returned while the read still hangs";
    EXPECT_EQ(scan.window.caption, "扫描");
    ASSERT_EQ(scan.window.messages.size(), 1u);
    EXPECT_EQ(scan.window.messages[0].text, "扫描完成");
    EXPECT_TRUE(scan.context.report.stopped);
    EXPECT_EQ(scan.context.report.readErrors, 0) << "the dropped read is not counted";
    EXPECT_GE(scan.state.CurrentSector, core::kStopSentinel);

    // A new scan waits for the dropped read, then reads the volume from its start.
    scan.device.Release();
    ScanVolume(scan.context);
    EXPECT_EQ(scan.state.CurrentSector, 400000);
    EXPECT_FALSE(scan.context.report.stopped);
  }
  {
    HangingScan scan;
    scan.window.AtEventPoint(3, [&] { scan.context.closing = true; });
    ScanVolume(scan.context);
    EXPECT_EQ(scan.device.readsDone(), 0);
    EXPECT_EQ(scan.window.caption, "停止") << "no control touched after the close";
    EXPECT_TRUE(scan.window.messages.empty());
  }
}

// What the window thread finds per sector, a slice at a time, is what the search of the whole
// chunk finds, also for signatures across a slice's edge.
TEST(ChunkSearch, AgreesWithTheWholeChunkSearch) {
  core::ByteBuffer chunk(3 * ChunkSearch::kSliceSectors * 512 + 700, 0x50);
  const std::size_t slice = ChunkSearch::kSliceSectors * 512;
  for (std::size_t at : {std::size_t{0}, slice - 4, slice - 3, slice - 1, slice + 509,
                         2 * slice - 2, 2 * slice + 100, 3 * slice + 510, chunk.size() - 4}) {
    testing::PutBytes(chunk, at, testing::kLocalSig);
  }
  std::vector<std::uint16_t> whole;
  FirstSignaturePerSector(chunk, whole);
  ChunkSearch search(chunk);
  for (std::size_t sector = 0; sector < whole.size(); ++sector) {
    ASSERT_EQ(search.FirstHit(sector), whole[sector]) << sector;
  }
  EXPECT_EQ(search.FirstHit(whole.size()), kNoSignature);
}

}  // namespace
}  // namespace rozodo::carve
