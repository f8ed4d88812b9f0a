// Faults over real image files read through the Linux device: an image renamed away while a
// scan or a save runs, and an image whose length is not a whole number of sectors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "carve/image_run.h"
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
using testing::DirectoryNames;
using testing::FileText;
using testing::ImageRun;
using testing::PutBytes;
using testing::PutLocalEntry;

constexpr std::size_t kSector = 512;

// Writes `pieces` (byte position, bytes) into a sparse file of `size` bytes.
void WriteSparse(const fs::path& path, std::uint64_t size,
                 const std::vector<std::pair<std::uint64_t, core::ByteBuffer>>& pieces) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  for (const auto& [at, bytes] : pieces) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(bytes.size()));
  }
  ::close(fd);
}

// A small archive of local entries ending on a central directory signature (8 sectors).
core::ByteBuffer SmallArchive() {
  core::ByteBuffer bytes(8 * kSector);
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i)
    at = PutLocalEntry(bytes, at, {.name = "m" + std::to_string(i), .dataSize = 1200});
  PutBytes(bytes, at, testing::kCentralSig);
  return bytes;
}

// The image is renamed away once its first chunk has been read: the archives of that chunk are
// listed, the second chunk counts as a failed read, and saving afterwards names the reason.
TEST(FaultImage, AnImageRenamedAwayMidScanKeepsWhatWasFound) {
  testing::TempDir dir;
  const fs::path image = dir.path() / "disk.img";
  WriteSparse(image, 100300 * kSector,
              {{10 * kSector, SmallArchive()},
               {50 * kSector, SmallArchive()},
               {100010 * kSector, SmallArchive()}});
  ImageRun run(image);
  ASSERT_EQ(run.state.TotalSectors, 100300);
  // On the thread that reads the chunks, before it opens the image for the second one.
  run.hooked.afterRead = [&](int n) {
    if (n == 1) fs::rename(image, dir.path() / "gone.img");
  };
  ScanVolume(run.context);

  const auto entries = run.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].StartSector, 10);
  EXPECT_EQ(entries[1].StartSector, 50);
  EXPECT_EQ(run.context.report.readErrors, 1);
  EXPECT_EQ(run.context.report.unreadableSectors, 300);
  EXPECT_EQ(run.window.messages.at(0).text,
            "扫描完成\n读取失败 1 次，300 个扇区未能读取，未被搜索");

  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  run.window.BrowseChooses(out.string());
  const SaveReport report = SaveCheckedArchivesReported(run.context);
  ASSERT_EQ(report.files.size(), 2u);
  for (const SavedFile& file : report.files) {
    EXPECT_EQ(file.problem.kind, SaveProblemKind::kVolumeNotOpened);
    EXPECT_EQ(file.problem.disk.kind, disk::DiskErrorKind::kNotFound);
    EXPECT_NE(file.problem.disk.subject.find("disk.img"), std::string::npos);
  }
  EXPECT_TRUE(fs::is_empty(out));
}

// The image goes away between two saved entries: the first file is whole, the later ones are
// reported, and an earlier file of a later name is left as it was.
TEST(FaultImage, AnImageRenamedAwayMidSaveSparesWhatWasSaved) {
  testing::TempDir dir;
  const fs::path image = dir.path() / "disk.img";
  core::ByteBuffer bytes(60 * kSector);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / kSector);
  WriteSparse(image, bytes.size(), {{0, bytes}});
  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  std::ofstream(out / "c.ZIP") << "an earlier recovery";

  ImageRun run(image);
  run.window.BrowseChooses(out.string());
  AppendResultEntry(run.window, "a.ZIP", 5, 10);
  AppendResultEntry(run.window, "b.ZIP", 20, 10);
  AppendResultEntry(run.window, "c.ZIP", 40, 10);
  SetAllChecked(run.window, true);
  run.window.AtEventPoint(2, [&] { fs::remove(image); });
  const SaveReport report = SaveCheckedArchivesReported(run.context);

  ASSERT_EQ(report.files.size(), 3u);
  EXPECT_TRUE(report.files[0].saved());
  EXPECT_TRUE(FileText(out / "a.ZIP") ==
              std::string(bytes.begin() + 5 * kSector, bytes.begin() + 15 * kSector));
  EXPECT_EQ(report.files[1].problem.kind, SaveProblemKind::kVolumeNotOpened);
  EXPECT_EQ(report.files[2].problem.kind, SaveProblemKind::kVolumeNotOpened);
  EXPECT_EQ(FileText(out / "c.ZIP"), "an earlier recovery");
  EXPECT_EQ(DirectoryNames(out), (std::vector<std::string>{"a.ZIP", "c.ZIP"}));
}

// An image cut inside its last sector: the archive whose end record lies in that part sector
// is found, previewed and saved with the bytes the image has, zeros after them, and the part
// sector counted as not read in full.
TEST(FaultImage, AnImageOfPartSectorsKeepsItsLastBytes) {
  core::ByteBuffer bytes(40 * kSector);
  const std::size_t start = 2 * kSector;
  std::size_t at = start;
  for (int i = 0; i < 4; ++i)
    at = PutLocalEntry(bytes, at, {.name = "m" + std::to_string(i), .dataSize = 2300});
  const auto layout =
      testing::PutDirectory(bytes, start, at, {"m0", "m1", "m2", "m3"}, {.commentLength = 40});
  bytes.resize(layout.lastByte + 1);
  ASSERT_NE(bytes.size() % kSector, 0u);
  const std::int64_t lastSector = static_cast<std::int64_t>(layout.lastByte / kSector);

  testing::TempDir dir;
  WriteSparse(dir.path() / "cut.img", bytes.size(), {{0, bytes}});
  ImageRun run(dir.path() / "cut.img");
  ASSERT_EQ(run.state.TotalSectors, lastSector);  // the part sector is not counted as a sector
  ScanVolume(run.context);
  const auto entries = run.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].StartSector, 2);
  EXPECT_EQ(entries[0].SectorCount, lastSector - 2 + 1);
  EXPECT_EQ(run.context.report.message, "扫描完成");

  run.window.current = 0;
  PreviewArchive(run.context);
  EXPECT_EQ(run.window.preview.size(), 4u);

  run.window.BrowseChooses(dir.path().string());
  const SaveReport report = SaveCheckedArchivesReported(run.context);
  ASSERT_EQ(report.files.size(), 1u);
  EXPECT_TRUE(report.files[0].saved());
  EXPECT_EQ(report.files[0].unreadableSectors, 1);
  std::string expected(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
  expected.resize(static_cast<std::size_t>(entries[0].SectorCount) * kSector, '\0');
  const std::string saved = FileText(report.files[0].path);
  EXPECT_EQ(saved.size(), expected.size());
  EXPECT_TRUE(saved == expected);
}

}  // namespace
}  // namespace rozodo::carve
