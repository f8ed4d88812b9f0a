// Bad sectors inside a scan's chunk: the search and the walks see every sector that can be
// read, the save keeps them, a long bad area is read around at a bounded cost while the window
// goes on answering, and a healthy volume is read exactly as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "carve/carve_fixture.h"
#include "carve/preview.h"
#include "carve/result_list.h"
#include "carve/save.h"
#include "carve/scan.h"
#include "carve/zip_image.h"
#include "support/gated_device.h"
#include "support/saved_files.h"
#include "support/temp_dir.h"

namespace rozodo::carve {
namespace {

using testing::CarveFixture;
using testing::FileText;
using testing::PutBytes;
using testing::PutLocalEntry;
using testing::Slice;

constexpr std::size_t kSector = 512;

// Local headers at sectors 10, 40 and 60, the central directory at sector 80: 71 sectors.
core::ByteBuffer ThreeEntryImage() {
  core::ByteBuffer image(300 * kSector);
  const std::size_t headers[] = {10, 40, 60, 80};
  for (std::size_t i = 0; i < 3; ++i) {
    PutLocalEntry(image, headers[i] * kSector,
                  {.name = "m" + std::to_string(headers[i]),
                   .dataSize = (headers[i + 1] - headers[i]) * kSector - 33});
  }
  PutBytes(image, 80 * kSector, testing::kCentralSig);
  return image;
}

using BadRanges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// A scan of `image` on which the sectors of `bad` cannot be read; the fixture keeps its results.
std::unique_ptr<CarveFixture> Scanned(std::shared_ptr<const core::ByteBuffer> image,
                                      const BadRanges& bad, std::int64_t maxFailedReads = 64) {
  auto fixture = std::make_unique<CarveFixture>(std::move(image), -1);
  fixture->device.faults().unreadableSectors = bad;
  fixture->context.rescue.maxFailedReads = maxFailedReads;
  ScanVolume(fixture->context);
  return fixture;
}

std::vector<std::string> PreviewNames(CarveFixture& fixture, int index) {
  fixture.window.current = index;
  PreviewArchive(fixture.context);
  std::vector<std::string> names;
  for (const auto& item : fixture.window.preview)
    names.emplace_back(item.name.begin(), item.name.end());
  return names;
}

// Sector 50 cannot be read. The walk reads the device where the chunk read delivered nothing,
// so it steps on to the headers behind the bad sector, also when reading around it was cut
// short and left the rest of the chunk untried; the saved file keeps the 20 readable sectors
// after the last header.
TEST(FaultBadSector, AWalkReadsTheDeviceWhereTheChunkHasNothing) {
  const auto image = std::make_shared<const core::ByteBuffer>(ThreeEntryImage());
  EXPECT_EQ(Scanned(image, {{50, 50}}, 1)->Entries().at(0).SectorCount, 71);

  const auto fixture = Scanned(image, {{50, 50}});
  const auto entries = fixture->Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].StartSector, 10);
  EXPECT_EQ(entries[0].SectorCount, 71);
  EXPECT_EQ(entries[0].DisplayName, "10000000-(35KB).ZIP");
  EXPECT_EQ(fixture->context.report.unreadableSectors, 1);

  EXPECT_EQ(PreviewNames(*fixture, 0), (std::vector<std::string>{"m10", "m40", "m60"}));

  testing::TempDir dir;
  fixture->window.BrowseChooses(dir.path().string());
  const SaveReport report = SaveCheckedArchivesReported(fixture->context);
  ASSERT_EQ(report.files.size(), 1u);
  EXPECT_EQ(report.files[0].unreadableSectors, 1);
  std::string expected = Slice(*image, 10, 71);
  std::fill_n(expected.begin() + 40 * kSector, kSector, '\0');
  EXPECT_TRUE(FileText(report.files[0].path) == expected);
}

// One bad sector no longer hides the rest of its chunk from the search.
TEST(FaultBadSector, AnArchiveBehindABadSectorInItsChunkIsListed) {
  auto image = std::make_shared<core::ByteBuffer>(400 * kSector);
  const std::size_t end =
      PutLocalEntry(*image, 250 * kSector, {.name = "behind", .dataSize = 4000});
  PutBytes(*image, end, testing::kCentralSig);
  const auto fixture = Scanned(image, {{200, 200}});
  const auto entries = fixture->Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].StartSector, 250);
  EXPECT_EQ(fixture->context.report.readErrors, 1);
  EXPECT_EQ(fixture->context.report.unreadableSectors, 1);
}

// On a healthy volume every read is the one it always was: the chunk reads (and the read
// behind the short last one that finds the device's end), walks served from the chunk, one
// window for the preview, one read for the save.
TEST(FaultBadSector, AHealthyVolumeIsReadAsBefore) {
  const core::ByteBuffer image = ThreeEntryImage();
  CarveFixture fixture(image);
  ScanVolume(fixture.context);
  EXPECT_EQ(fixture.device.calls().readPositions, (std::vector<std::int64_t>{0, 300 * 512}));
  ASSERT_EQ(fixture.Entries().size(), 1u);
  EXPECT_EQ(fixture.Entries()[0].SectorCount, 71);
  EXPECT_EQ(fixture.window.eventPoints, 2 * 100000 + 1);

  fixture.device.ResetCalls();
  const long long points = fixture.window.eventPoints;
  EXPECT_EQ(PreviewNames(fixture, 0), (std::vector<std::string>{"m10", "m40", "m60"}));
  EXPECT_EQ(fixture.device.calls().readPositions, (std::vector<std::int64_t>{10 * 512}));
  EXPECT_EQ(fixture.window.eventPoints - points, 2);

  fixture.device.ResetCalls();
  testing::TempDir dir;
  fixture.window.BrowseChooses(dir.path().string());
  SaveCheckedArchivesReported(fixture.context);
  EXPECT_EQ(fixture.device.calls().readPositions, (std::vector<std::int64_t>{10 * 512}));
  EXPECT_EQ(fixture.window.eventPoints - points, 2 + 1);
}

// 20000 bad sectors: a bounded number of failed reads, every sector around them read, the
// ones left unread told, and the window's events processed while the area is read around (on
// the read-ahead's thread), so a Stop or a closing window ends the reading at once.
TEST(FaultBadSector, ALongBadAreaIsReadAroundAtABoundedCost) {
  auto image = std::make_shared<core::ByteBuffer>(40000 * kSector);
  for (std::int64_t sector : {1000, 35000}) {
    const std::size_t end = PutLocalEntry(*image, static_cast<std::size_t>(sector) * kSector,
                                          {.name = "s" + std::to_string(sector), .dataSize = 4000});
    PutBytes(*image, end, testing::kCentralSig);
  }
  const BadRanges bad = {{10000, 29999}};
  {
    const auto scanned = Scanned(image, bad);
    CarveFixture& fixture = *scanned;
    const auto entries = fixture.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].StartSector, 35000);
    EXPECT_LE(fixture.device.calls().failedReads, fixture.context.rescue.maxFailedReads);
    EXPECT_EQ(fixture.context.report.readErrors, fixture.device.calls().failedReads);
    EXPECT_EQ(fixture.context.report.unreadableSectors, 20000);
    EXPECT_EQ(fixture.window.messages.at(0).text,
              "扫描完成\n读取失败 " + std::to_string(fixture.context.report.readErrors) +
                  " 次，20000 个扇区未能读取，未被搜索");
    // Two points per sector and one per chunk: the fixture's scan waits for its chunk, reads
    // around the area included, without processing events.
    EXPECT_EQ(fixture.window.eventPoints, 2 * 100000 + 1);
  }
  {
    // A Stop while the third read (the second around the area) is under way: no further
    // read is made.
    CarveFixture fixture(image, -1);
    fixture.device.faults().unreadableSectors = bad;
    testing::GatedDevice gated(fixture.device);
    CarveContext context{fixture.state, gated, fixture.window};
    context.chunkWait = std::chrono::milliseconds(1);
    gated.Hold();
    gated.Release(2);
    fixture.window.AtEventPoint(1, [&] {
      ASSERT_TRUE(gated.WaitForReads(3));
      StopScanIfRunning(context);
      gated.Release();
    });
    ScanVolume(context);
    context.pipeline.reset();  // waits for the reading to end
    EXPECT_EQ(fixture.device.calls().reads, 3);
    EXPECT_TRUE(context.report.stopped);
    EXPECT_TRUE(fixture.Entries().empty());
  }
  {
    CarveFixture fixture(image, -1);
    fixture.device.faults().unreadableSectors = bad;
    testing::TempDir dir;
    fixture.window.BrowseChooses(dir.path().string());
    AppendResultEntry(fixture.window, "a.ZIP", 5000, 30000);
    SetAllChecked(fixture.window, true);
    const SaveReport report = SaveCheckedArchivesReported(fixture.context);
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_EQ(report.files[0].unreadableSectors, 20000);
    EXPECT_LE(fixture.device.calls().failedReads, fixture.context.rescue.maxFailedReads);
    std::string expected = Slice(*image, 5000, 30000);
    std::fill_n(expected.begin() + 5000 * kSector, 20000 * kSector, '\0');
    EXPECT_TRUE(FileText(report.files[0].path) == expected);

    // The window closes at the first point inside the entry: the file is not saved.
    testing::TempDir other;
    fixture.window.BrowseChooses(other.path().string());
    fixture.device.ResetCalls();
    fixture.window.AtEventPoint(fixture.window.eventPoints + 2,
                                [&] { fixture.context.closing = true; });
    const SaveReport closed = SaveCheckedArchivesReported(fixture.context);
    EXPECT_TRUE(closed.interrupted);
    EXPECT_TRUE(closed.files.empty());
    EXPECT_EQ(fixture.device.calls().reads, 2);
    EXPECT_TRUE(std::filesystem::is_empty(other.path()));
  }
}

}  // namespace
}  // namespace rozodo::carve
