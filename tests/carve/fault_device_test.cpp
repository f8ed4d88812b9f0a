// Faults of the in-memory device: short reads, a device that disappears while a scan or a save
// runs. What was read is never lost or corrupted, and what failed is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "carve/carve_fixture.h"
#include "carve/preview.h"
#include "carve/result_list.h"
#include "carve/save.h"
#include "carve/scan.h"
#include "carve/zip_image.h"
#include "support/saved_files.h"
#include "support/temp_dir.h"

namespace rozodo::carve {
namespace {

namespace fs = std::filesystem;
using testing::CarveFixture;
using testing::DirectoryNames;
using testing::FileText;
using testing::LocalEntry;
using testing::Pattern;
using testing::PutBytes;
using testing::PutLocalEntry;
using testing::Slice;

constexpr std::size_t kSector = 512;

// An archive of three entries at `sector`, closed by a central directory signature.
void PutArchive(core::ByteBuffer& image, std::int64_t sector, const std::string& tag) {
  std::size_t at = static_cast<std::size_t>(sector) * kSector;
  for (int i = 1; i <= 3; ++i)
    at = PutLocalEntry(image, at, {.name = tag + std::to_string(i), .dataSize = 1500});
  PutBytes(image, at, testing::kCentralSig);
}

// A device that hands out at most a few sectors per read, as some ports and network volumes
// do, still delivers every byte: a short read is not the end of the volume unless nothing came.
TEST(FaultDevice, ShortReadsLoseNothing) {
  core::ByteBuffer image = Pattern(400);
  PutArchive(image, 20, "a");
  PutArchive(image, 200, "b");
  CarveFixture fixture(image);
  fixture.device.faults().maxBytesPerRead = 8 * kSector;

  ScanVolume(fixture.context);
  const auto entries = fixture.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].StartSector, 20);
  EXPECT_EQ(entries[1].StartSector, 200);
  EXPECT_EQ(fixture.context.report.readErrors, 0);
  EXPECT_EQ(fixture.context.report.message, "扫描完成");

  fixture.window.current = 1;
  PreviewArchive(fixture.context);
  std::vector<std::string> names;
  for (const auto& item : fixture.window.preview)
    names.emplace_back(item.name.begin(), item.name.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b1", "b2", "b3"}));

  testing::TempDir dir;
  fixture.window.BrowseChooses(dir.path().string());
  AppendResultEntry(fixture.window, "whole.ZIP", 0, 400);
  SetAllChecked(fixture.window, true);
  const SaveReport report = SaveCheckedArchivesReported(fixture.context);
  ASSERT_EQ(report.files.size(), 3u);
  EXPECT_EQ(report.incompleteCount(), 0);
  EXPECT_TRUE(FileText(dir.path() / "whole.ZIP") == Slice(image, 0, 400));
}

// The volume goes away after the first chunk was read: its archives are kept, the lost chunk
// is counted as a failed read, and the scan still ends with its message.
TEST(FaultDevice, AVolumeThatDisappearsMidScanKeepsWhatWasFound) {
  auto image = std::make_shared<core::ByteBuffer>(100300 * kSector);
  PutArchive(*image, 10, "a");
  PutArchive(*image, 50, "b");
  PutArchive(*image, 100010, "c");
  CarveFixture fixture(std::shared_ptr<const core::ByteBuffer>(image), -1);
  fixture.device.faults().openFailsFromCall = 2;
  ScanVolume(fixture.context);

  const auto entries = fixture.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].StartSector, 10);
  EXPECT_EQ(entries[1].StartSector, 50);
  EXPECT_EQ(fixture.context.report.readErrors, 1);
  EXPECT_EQ(fixture.context.report.unreadableSectors, 300);  // the volume's part of chunk 2
  EXPECT_TRUE(fixture.context.report.volumeOpened);
  EXPECT_EQ(fixture.window.messages.at(0).text,
            "扫描完成\n读取失败 1 次，300 个扇区未能读取，未被搜索");
  EXPECT_EQ(fixture.window.caption, "扫描");
  EXPECT_EQ(fixture.device.openHandles(), 0);
}

// The volume goes away in the middle of an entry (a bad sector makes the save open it again):
// that file is reported and not written, an earlier file of its name survives, the entry
// saved before it stays whole, and no temporary file is left.
TEST(FaultDevice, AVolumeThatDisappearsMidSaveSparesEarlierFiles) {
  const core::ByteBuffer image = Pattern(300);
  CarveFixture fixture(image);
  testing::TempDir dir;
  dir.Write("b.ZIP", "an earlier recovery");
  fixture.window.BrowseChooses(dir.path().string());
  AppendResultEntry(fixture.window, "a.ZIP", 10, 20);
  AppendResultEntry(fixture.window, "b.ZIP", 100, 50);
  AppendResultEntry(fixture.window, "c.ZIP", 200, 10);
  SetAllChecked(fixture.window, true);
  // a.ZIP takes open 1; b.ZIP's read stops at sector 120 (open 2), the first read that looks
  // behind it succeeds (open 3) and the next one finds the volume gone (open 4).
  fixture.device.faults().unreadableSectors = {{120, 120}};
  fixture.device.faults().openFailsFromCall = 4;
  const SaveReport report = SaveCheckedArchivesReported(fixture.context);

  ASSERT_EQ(report.files.size(), 3u);
  EXPECT_TRUE(report.files[0].saved());
  EXPECT_TRUE(FileText(dir.path() / "a.ZIP") == Slice(image, 10, 20));
  EXPECT_EQ(report.files[1].problem.kind, SaveProblemKind::kVolumeLost);
  EXPECT_EQ(report.files[1].bytesWritten, 0u);
  EXPECT_EQ(FileText(dir.path() / "b.ZIP"), "an earlier recovery");
  EXPECT_EQ(report.files[2].problem.kind, SaveProblemKind::kVolumeNotOpened);
  EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"a.ZIP", "b.ZIP"}));
  const std::string& text = fixture.window.messages.at(0).text;
  EXPECT_NE(text.find("2 个文件未能保存"), std::string::npos) << text;
  EXPECT_EQ(fixture.device.openHandles(), 0);
}

}  // namespace
}  // namespace rozodo::carve
