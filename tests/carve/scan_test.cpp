#include "carve/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "carve/carve_fixture.h"
#include "carve/progress.h"
#include "carve/walk/signature_search.h"
#include "carve/zip_image.h"
#include "core/constants.h"
#include "disk/sector_reader.h"

namespace rozodo::carve {
namespace {

using testing::CarveFixture;
using testing::PutBytes;
using testing::PutLocalEntry;

constexpr std::size_t kSector = 512;

// A one-entry archive whose walk ends on a central directory signature (no end record, so
// the walk's own extent stands): 9 sectors from its first header at offset 0.
constexpr std::int64_t kSmallSectors = 9;
void PutSmallArchive(core::ByteBuffer& image, std::int64_t sector, std::size_t offset = 0) {
  const std::size_t at = static_cast<std::size_t>(sector) * kSector + offset;
  const std::size_t end = PutLocalEntry(image, at, {.name = "entry001", .dataSize = 4000});
  PutBytes(image, end, testing::kCentralSig);
}

std::vector<std::int64_t> StartSectors(CarveFixture& fixture) {
  std::vector<std::int64_t> sectors;
  for (const ResultEntry& entry : fixture.Entries()) sectors.push_back(entry.StartSector);
  return sectors;
}

bool AllChecked(CarveFixture& fixture) {
  for (const ResultEntry& entry : fixture.Entries()) {
    if (!entry.Checked) return false;
  }
  return true;
}

// The event point numbers of a scan's first chunk: two per sector, then one after the chunk.
long long BeforeSearch(std::int64_t sectorInChunk) { return 2 * sectorInChunk + 1; }
long long BeforeWalk(std::int64_t sectorInChunk) { return 2 * sectorInChunk + 2; }
constexpr long long kAfterFirstChunk = 2LL * core::kSectorsPerChunk + 1;

TEST(ScanVolume, FindsSignaturesWhereTheSectorWindowHoldsThem) {
  core::ByteBuffer image(300 * kSector);
  PutSmallArchive(image, 20, 509);
  PutSmallArchive(image, 40, 510);
  PutSmallArchive(image, 60, 511);
  // Two signatures in one sector: only the first is walked. A bare header first hides the
  // archive after it; an archive first is listed.
  PutBytes(image, 100 * kSector, testing::kLocalSig);
  PutSmallArchive(image, 100, 200);
  PutSmallArchive(image, 150, 0);
  PutBytes(image, 150 * kSector + 300, testing::kLocalSig);

  CarveFixture fixture(std::move(image));
  ScanVolume(fixture.context);
  EXPECT_EQ(StartSectors(fixture), (std::vector<std::int64_t>{20, 40, 60, 150}));
  const std::vector<ResultEntry> entries = fixture.Entries();
  EXPECT_EQ(entries[0].DisplayName, "10000000-(4KB).ZIP");
  EXPECT_EQ(entries[3].DisplayName, "10000003-(4KB).ZIP");
  EXPECT_EQ(entries[1].SectorCount, (510 + 4038) / 512 + 1);
  EXPECT_TRUE(AllChecked(fixture));
  ASSERT_EQ(fixture.window.messages.size(), 1u);
  EXPECT_EQ(fixture.window.messages[0].text, "扫描完成");  // the short last chunk is no failure
  EXPECT_EQ(fixture.window.messages[0].title, "完成");
  EXPECT_EQ(fixture.window.messages[0].style, kMessageInformation);
  EXPECT_EQ(fixture.window.caption, "扫描");
  EXPECT_TRUE(fixture.window.driveBoxEnabled);
  EXPECT_EQ(fixture.context.report.readErrors, 0);
}

TEST(ScanVolume, SignatureInTheLastBytesOfAChunkIsNotFound) {
  core::ByteBuffer image(100100 * kSector);
  PutSmallArchive(image, 99999, 510);  // its signature ends in the next chunk
  CarveFixture fixture(std::move(image));
  ScanVolume(fixture.context);
  EXPECT_TRUE(fixture.Entries().empty());
  EXPECT_EQ(fixture.state.CurrentSector, 200000);
}

TEST(ScanVolume, ReadsWholeChunksAndEndsPastTheVolume) {
  const struct {
    std::int64_t sectors;
    std::vector<std::int64_t> chunkPositions;
    std::int64_t endSector;
    const char* label;
  } cases[] = {{250000, {0, 51200000, 102400000, 128000000}, 300000, "完成"},
               {200000, {0, 51200000}, 200000, "100%"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sectors);
    core::ByteBuffer image(static_cast<std::size_t>(c.sectors) * kSector);
    PutSmallArchive(image, 150000);
    PutSmallArchive(image, c.sectors - 40);
    CarveFixture fixture(std::move(image));
    ScanVolume(fixture.context);
    // Walks inside a chunk are served from it: the device sees the chunk reads only, and after
    // the last chunk came back short, the read on behind it that finds the volume's end.
    EXPECT_EQ(fixture.device.calls().readPositions, c.chunkPositions);
    EXPECT_EQ(fixture.state.CurrentSector, c.endSector);
    // Two event points per sector position searched, one per chunk.
    EXPECT_EQ(fixture.window.eventPoints, 2 * c.endSector + c.endSector / 100000);
    EXPECT_EQ(StartSectors(fixture), (std::vector<std::int64_t>{150000, c.sectors - 40}));
    ShowProgress(fixture.context);
    EXPECT_EQ(fixture.window.progress, 100);
    EXPECT_EQ(fixture.window.percentLabel, c.label);
    EXPECT_EQ(fixture.window.messages.size(), 1u);
  }
}

// Archives at sectors 10 and 50 of the first chunk and at 100010 in the second.
std::shared_ptr<const core::ByteBuffer> TwoChunkImage() {
  static const auto image = [] {
    auto bytes = std::make_shared<core::ByteBuffer>(100300 * kSector);
    PutSmallArchive(*bytes, 10);
    PutSmallArchive(*bytes, 50);
    PutSmallArchive(*bytes, 100010);
    return std::shared_ptr<const core::ByteBuffer>(bytes);
  }();
  return image;
}

TEST(ScanVolume, StopAtEachEventPointKeepsWhatWasFound) {
  const struct {
    const char* where;
    long long point;
    std::vector<std::int64_t> kept;
    std::int64_t stoppedWalks;  // signatures found whose walk the Stop sent past the volume
  } cases[] = {
      {"before a sector's search", BeforeSearch(30), {10}, 0},
      {"between a hit and its walk", BeforeWalk(50), {10}, 1},
      {"after a chunk", kAfterFirstChunk, {10, 50}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    CarveFixture fixture(TwoChunkImage(), -1);
    fixture.window.AtEventPoint(c.point, [&] {
      ScanVolume(fixture.context);  // the second press
      EXPECT_EQ(fixture.window.caption, "扫描");
      EXPECT_TRUE(fixture.window.driveBoxEnabled);
      EXPECT_TRUE(fixture.window.messages.empty());
    });
    ScanVolume(fixture.context);

    EXPECT_EQ(StartSectors(fixture), c.kept);
    EXPECT_TRUE(AllChecked(fixture));
    ASSERT_EQ(fixture.window.messages.size(), 1u);
    EXPECT_EQ(fixture.window.messages[0].text, "扫描完成");
    EXPECT_EQ(fixture.window.caption, "扫描");
    EXPECT_TRUE(fixture.window.driveBoxEnabled);
    EXPECT_TRUE(fixture.context.report.stopped);
    const CandidateTally& met = fixture.context.report.candidates;
    EXPECT_EQ(met.rejected(RejectReason::kScanStopped), c.stoppedWalks);
    EXPECT_EQ(met.met(), met.listed() + c.stoppedWalks);
    EXPECT_EQ(fixture.device.calls().readPositions.front(), 0);
    ShowProgress(fixture.context);
    EXPECT_EQ(fixture.window.percentLabel, "完成");

    // A new scan starts over: sector 0, an empty list, numbers from 10000000.
    ScanVolume(fixture.context);
    EXPECT_EQ(StartSectors(fixture), (std::vector<std::int64_t>{10, 50, 100010}));
    EXPECT_EQ(fixture.Entries()[0].DisplayName, "10000000-(4KB).ZIP");
    EXPECT_EQ(fixture.window.messages.size(), 2u);
    EXPECT_EQ(fixture.state.CurrentSector, 200000);
    EXPECT_FALSE(fixture.context.report.stopped);
  }
}

// One signature for each outcome, in the order the scan meets them.
core::ByteBuffer OutcomeImage() {
  core::ByteBuffer image(300 * kSector);
  PutBytes(image, 5, testing::kLocalSig);  // sector 0 is never beyond the archive listed last
  PutSmallArchive(image, 10);              // listed; a bare directory header ends it
  PutBytes(image, 13 * kSector + 7, testing::kLocalSig);  // inside the archive at 10
  // The directory right behind the header: its head holds it, so no length is taken.
  std::size_t end = PutLocalEntry(image, 40 * kSector, {.dataSize = 100});
  PutBytes(image, end, testing::kCentralSig);
  // A whole step over one entry onto a directory header, but only 3 sectors.
  end = PutLocalEntry(image, 60 * kSector, {.name = "entry001", .dataSize = 1462});
  PutBytes(image, end, testing::kCentralSig);
  // Sizes left to a data descriptor: the one step lands on zeros.
  PutLocalEntry(image, 80 * kSector, {.flags = 0x0008});
  // A whole archive, completed through its end record.
  end = PutLocalEntry(image, 100 * kSector, {.name = "entry001", .dataSize = 4000});
  testing::PutDirectory(image, 100 * kSector, end, {"entry001"});
  return image;
}

TEST(ScanVolume, EverySignatureEndsAsAnEntryOrAReason) {
  const core::ByteBuffer image = OutcomeImage();
  CarveFixture explained(image);
  explained.context.explainCandidates = true;
  ScanVolume(explained.context);
  const CandidateTally& met = explained.context.report.candidates;

  struct Row {
    std::int64_t sector;
    std::int32_t offset;
    std::string outcome;  // "entry k (note)" or the reason
  };
  std::vector<Row> rows;
  for (const Candidate& c : met.candidates()) {
    rows.push_back({c.sector, c.offset,
                    c.outcome.listed()
                        ? "entry " + std::to_string(c.entry) + " (" +
                              std::string(CompletionNoteName(c.outcome.completion)) + ")"
                        : std::string(RejectReasonName(*c.outcome.rejection))});
  }
  const std::vector<Row> expected = {
      {0, 5, "inside_listed_archive"},  {10, 0, "entry 0 (no_end_record)"},
      {13, 7, "inside_listed_archive"}, {40, 0, "no_entry_stepped"},
      {60, 0, "too_few_sectors"},       {80, 0, "single_step_not_on_record"},
      {100, 0, "entry 1 (completed)"}};
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].sector, expected[i].sector);
    EXPECT_EQ(rows[i].offset, expected[i].offset);
    EXPECT_EQ(rows[i].outcome, expected[i].outcome);
  }
  EXPECT_EQ(StartSectors(explained), (std::vector<std::int64_t>{10, 100}));

  // Every sector whose window holds a signature is accounted for, once.
  std::vector<std::uint16_t> hits;
  FirstSignaturePerSector(image, hits);
  EXPECT_EQ(met.met(), std::count_if(hits.begin(), hits.end(),
                                     [](std::uint16_t hit) { return hit != kNoSignature; }));
  EXPECT_EQ(met.rejected(RejectReason::kInsideListedArchive), 2);
  EXPECT_EQ(met.listed(), 2);
  EXPECT_EQ(met.entryNotes(), (std::vector<CompletionNote>{CompletionNote::kNoEndRecord,
                                                           CompletionNote::kCompleted}));

  // Without the explanation the scan counts alike, keeps no list, and the window sees the very
  // same scan: entries, messages, event points and device reads.
  CarveFixture counted(image);
  ScanVolume(counted.context);
  const CandidateTally& counts = counted.context.report.candidates;
  EXPECT_TRUE(counts.candidates().empty());
  for (RejectReason reason : kRejectReasons) {
    EXPECT_EQ(counts.rejected(reason), met.rejected(reason)) << RejectReasonName(reason);
  }
  EXPECT_EQ(counts.entryNotes(), met.entryNotes());
  const std::vector<ResultEntry> a = explained.Entries();
  const std::vector<ResultEntry> b = counted.Entries();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].DisplayName, b[i].DisplayName);
    EXPECT_EQ(a[i].SectorCount, b[i].SectorCount);
  }
  EXPECT_EQ(explained.window.messages[0].text, "扫描完成");
  EXPECT_EQ(counted.window.messages.size(), explained.window.messages.size());
  EXPECT_EQ(counted.window.eventPoints, explained.window.eventPoints);
  EXPECT_EQ(counted.device.calls().readPositions, explained.device.calls().readPositions);
}

TEST(ScanVolume, NewScanDuringWindDownRunsToTheEnd) {
  CarveFixture fixture(TwoChunkImage(), -1);
  // Stop before sector 30's search; the stopped scan's next event point is after its chunk.
  fixture.window.AtEventPoint(BeforeSearch(30), [&] { ScanVolume(fixture.context); });
  fixture.window.AtEventPoint(BeforeSearch(30) + 1, [&] { ScanVolume(fixture.context); });
  ScanVolume(fixture.context);
  EXPECT_EQ(StartSectors(fixture), (std::vector<std::int64_t>{10, 50, 100010}));
  EXPECT_TRUE(AllChecked(fixture));
  ASSERT_EQ(fixture.window.messages.size(), 2u);
  EXPECT_EQ(fixture.window.messages[1].text, "扫描完成");
  EXPECT_EQ(fixture.window.caption, "扫描");
  EXPECT_TRUE(fixture.window.driveBoxEnabled);
}

TEST(ScanVolume, StoppedScanLeavesTheChunkToANewerScan) {
  // The volume's file system ends at sector 100000; the device goes on, and holds a copy of
  // the archive at 50 at sector 100050, outside the volume.
  auto bytes = std::make_shared<core::ByteBuffer>(*TwoChunkImage());
  std::copy_n(bytes->begin() + 50 * kSector, 20 * kSector, bytes->begin() + 100050 * kSector);
  CarveFixture fixture(std::shared_ptr<const core::ByteBuffer>(bytes), 100000);
  // Stop between sector 10's hit and its walk, then press again at the next point: the newer
  // scan reads the volume into the shared chunk buffer and finishes it.
  fixture.window.AtEventPoint(BeforeWalk(10), [&] { ScanVolume(fixture.context); });
  fixture.window.AtEventPoint(BeforeWalk(10) + 1, [&] { ScanVolume(fixture.context); });
  ScanVolume(fixture.context);
  // The stopped scan must not go on searching that buffer as if it were its own chunk.
  EXPECT_EQ(StartSectors(fixture), (std::vector<std::int64_t>{10, 50}));
  EXPECT_EQ(fixture.window.messages.size(), 2u);
}

TEST(ScanVolume, HandlersRunInsideTheScanWithoutDisturbingIt) {
  CarveFixture fixture(TwoChunkImage(), -1);
  std::vector<std::size_t> seen;
  long long point = 0;
  // Every event point runs a progress tick; every 1000th one also reads the list and the
  // device the way a nested preview or save does, and the uncheck-all menu entry runs once.
  fixture.window.AtEveryEventPoint([&] {
    ShowProgress(fixture.context);
    if (++point % 1000 != 0) return;
    seen.push_back(fixture.Entries().size());
    EXPECT_EQ(disk::ReadVolumeSectors(fixture.device, "C", 10, 8192).size(), 8192u);
    if (point == 2000) SetAllChecked(fixture.window, false);
  });
  ScanVolume(fixture.context);
  EXPECT_EQ(StartSectors(fixture), (std::vector<std::int64_t>{10, 50, 100010}));
  EXPECT_TRUE(AllChecked(fixture));
  EXPECT_EQ(seen.front(), 2u);  // both archives of the first chunk were listed by point 1000
  EXPECT_EQ(seen.back(), 3u);
  EXPECT_EQ(fixture.window.percentLabel, "完成");
}

TEST(ScanVolume, ClosingWindowEndsTheScanWithoutTouchingIt) {
  CarveFixture fixture(TwoChunkImage(), -1);
  fixture.window.AtEventPoint(BeforeSearch(60), [&] { fixture.context.closing = true; });
  ScanVolume(fixture.context);
  EXPECT_EQ(fixture.window.eventPoints, BeforeSearch(60));
  EXPECT_EQ(fixture.window.caption, "停止");
  EXPECT_TRUE(fixture.window.messages.empty());
  EXPECT_FALSE(AllChecked(fixture));
}

// Chunks lying wholly in an image file's cached pages may be searched in place: the same
// entries and event points, one device read fewer per such chunk. A mapping whose file went
// away under it counts as a failed read of the whole chunk.
TEST(ScanVolume, ChunksMappedInPlaceGiveWhatTheirReadsGive) {
  CarveFixture plain(TwoChunkImage(), -1);
  ScanVolume(plain.context);
  ASSERT_EQ(StartSectors(plain), (std::vector<std::int64_t>{10, 50, 100010}));
  std::vector<std::int64_t> readsAfterFirstChunk = plain.device.calls().readPositions;
  ASSERT_EQ(readsAfterFirstChunk.front(), 0);
  readsAfterFirstChunk.erase(readsAfterFirstChunk.begin());

  CarveFixture mapped(TwoChunkImage(), -1);
  mapped.context.mapCachedImages = true;
  mapped.device.mapping().serve = true;
  ScanVolume(mapped.context);
  const auto names = [](CarveFixture& fixture) {
    std::vector<std::string> shown;
    for (const ResultEntry& entry : fixture.Entries())
      shown.push_back(entry.DisplayName + ":" + std::to_string(entry.SectorCount));
    return shown;
  };
  EXPECT_EQ(names(mapped), names(plain));
  EXPECT_EQ(mapped.window.eventPoints, plain.window.eventPoints);
  EXPECT_EQ(mapped.window.messages[0].text, "扫描完成");
  // The first chunk was mapped; the short last one was read, as were no walks.
  EXPECT_EQ(mapped.device.calls().mappings, 1);
  EXPECT_EQ(mapped.device.calls().readPositions, readsAfterFirstChunk);

  // Without the option nothing is mapped, whatever the device could do.
  CarveFixture off(TwoChunkImage(), -1);
  off.device.mapping().serve = true;
  ScanVolume(off.context);
  EXPECT_EQ(off.device.calls().mappings, 0);
  EXPECT_EQ(off.device.calls().readPositions, plain.device.calls().readPositions);

  CarveFixture lost(TwoChunkImage(), -1);
  lost.context.mapCachedImages = true;
  lost.device.mapping().serve = true;
  lost.device.mapping().lose = true;
  ScanVolume(lost.context);
  EXPECT_EQ(StartSectors(lost), (std::vector<std::int64_t>{100010}));
  ASSERT_EQ(lost.window.messages.size(), 1u);
  EXPECT_EQ(lost.window.messages[0].text,
            "扫描完成\n读取失败 1 次，100000 个扇区未能读取，未被搜索");
  EXPECT_EQ(lost.context.report.readError.kind, disk::DiskErrorKind::kReadFailed);
}

TEST(ScanVolume, TellsWhatWentWrong) {
  core::ByteBuffer image(300 * kSector);
  PutSmallArchive(image, 10);
  PutSmallArchive(image, 50);
  {
    CarveFixture fixture(image);
    fixture.device.faults().unreadableSectors.push_back({200, 200});
    ScanVolume(fixture.context);
    EXPECT_EQ(StartSectors(fixture), (std::vector<std::int64_t>{10, 50}));
    ASSERT_EQ(fixture.window.messages.size(), 1u);
    EXPECT_EQ(fixture.window.messages[0].text,
              "扫描完成\n读取失败 1 次，1 个扇区未能读取，未被搜索");
    EXPECT_EQ(fixture.context.report.readErrors, 1);
    EXPECT_EQ(fixture.context.report.unreadableSectors, 1);
    EXPECT_EQ(fixture.context.report.message, fixture.window.messages[0].text);
  }
  {
    CarveFixture fixture(image, 250000);
    fixture.device.faults().failOpen = true;
    ScanVolume(fixture.context);
    ASSERT_EQ(fixture.window.messages.size(), 1u);
    // The device's reason follows, in the window's words.
    EXPECT_EQ(fixture.context.report.openError.kind, disk::DiskErrorKind::kAccessDenied);
    EXPECT_EQ(fixture.window.messages[0].text,
              "扫描完成\n无法打开卷：" +
                  fixture.window.DescribeDiskError(fixture.context.report.openError));
    EXPECT_FALSE(fixture.context.report.volumeOpened);
    EXPECT_EQ(fixture.context.report.readErrors, 3);
    EXPECT_EQ(fixture.state.CurrentSector, 300000);
  }
  {
    CarveFixture fixture(image, 0);
    ScanVolume(fixture.context);
    ASSERT_EQ(fixture.window.messages.size(), 1u);
    EXPECT_EQ(fixture.window.messages[0].text, "扫描完成\n无法确定卷的大小，没有扫描任何扇区");
    EXPECT_FALSE(fixture.context.report.sizeKnown);
    EXPECT_EQ(fixture.device.calls().reads, 0);
    EXPECT_EQ(fixture.window.caption, "扫描");
  }
}

}  // namespace
}  // namespace rozodo::carve
