// Bad sectors met through the real device path: a disk image served through FUSE answers EIO
// for chosen sectors the way a failing disk does (the good bytes before a bad sector, then the
// error), and the scan, the preview and the save read it through the Linux device. Archives
// made by Python's zipfile lie behind a bad sector in the middle of a chunk, around a bad
// sector inside an archive, behind 20000 bad sectors, and before bad sectors at the volume's
// end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "carve/image_run.h"
#include "carve/preview.h"
#include "carve/result_list.h"
#include "carve/save.h"
#include "carve/scan.h"
#include "disk/sector_reader.h"
#include "support/faulty_image.h"
#include "support/saved_files.h"
#include "support/temp_dir.h"

namespace rozodo::carve {
namespace {

namespace fs = std::filesystem;
using testing::FaultyImage;
using testing::FileText;
using testing::ImageRun;

constexpr std::int64_t kSector = 512;
constexpr std::int64_t kVolumeSectors = 60000;
constexpr std::int64_t kInsideArchive = 5020;  // in the data of the second member at 5000
constexpr std::int64_t kMidChunk = 8000;       // before the archive at 9000
const std::pair<std::int64_t, std::int64_t> kLongArea = {20000, 39999};
const std::pair<std::int64_t, std::int64_t> kAtTheEnd = {59990, 59999};

// The image, made once: archives by zipfile at the sectors named, holes elsewhere.
struct Volume {
  testing::TempDir dir;
  fs::path image = dir.path() / "disk.img";
  std::map<std::int64_t, std::int64_t> archiveBytes;  // start sector -> archive length
  bool made = false;

  Volume() {
    const fs::path script = dir.Write("make.py", R"(
import io, random, sys, zipfile
path, sectors = sys.argv[1], int(sys.argv[2])
rng = random.Random(9)
def archive(names, size):
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:
        for name in names:
            z.writestr(name, rng.randbytes(size))
    return out.getvalue()
layout = {2000: archive(['a1.txt', 'a2.txt'], 3000),
          5000: archive(['b1.bin', 'b2.bin', 'b3.bin'], 8000),
          9000: archive(['c1.txt', 'c2.txt'], 2500),
          45000: archive(['d1.txt', 'd2.txt'], 4000),
          59800: archive(['e1.txt', 'e2.txt'], 3000)}
with open(path, 'wb') as f:
    f.truncate(sectors * 512)
    for sector, data in layout.items():
        f.seek(sector * 512)
        f.write(data)
for sector, data in sorted(layout.items()):
    print(sector, len(data))
)");
    const std::string command = "python3 '" + script.string() + "' '" + image.string() + "' " +
                                std::to_string(kVolumeSectors);
    FILE* pipe = ::popen(command.c_str(), "r");
    long long sector = 0, bytes = 0;
    while (pipe && std::fscanf(pipe, "%lld %lld", &sector, &bytes) == 2)
      archiveBytes[sector] = bytes;
    made = pipe && ::pclose(pipe) == 0 && archiveBytes.size() == 5;
  }
};

const Volume& TheVolume() {
  static const Volume volume;
  return volume;
}

FaultyImage::Options Faults() {
  FaultyImage::Options options;
  options.bad = {{kInsideArchive, kInsideArchive}, {kMidChunk, kMidChunk}, kLongArea, kAtTheEnd};
  return options;
}

// Each test reads the volume served with the bad sectors above, through the Linux device.
class FaultyDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TheVolume().made);
    served_.emplace(TheVolume().image, Faults());
    SKIP_UNLESS_FUSE(*served_);
    run_.emplace(served_->path());
  }

  const Volume& volume() const { return TheVolume(); }
  FaultyImage& served() { return *served_; }
  ImageRun& run() { return *run_; }

 private:
  std::optional<FaultyImage> served_;
  std::optional<ImageRun> run_;
};

std::string Sectors(const fs::path& image, std::int64_t first, std::int64_t count) {
  std::ifstream in(image, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(count * kSector), '\0');
  in.seekg(first * kSector);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The served file behaves like a disk: a read that starts on a bad sector fails with nothing,
// one that reaches it delivers the sectors before it.
TEST_F(FaultyDisk, TheServedImageFailsLikeADisk) {
  ASSERT_EQ(run().state.TotalSectors, kVolumeSectors);
  core::ByteBuffer buffer(64 * kSector);
  std::uint32_t delivered = 0;
  EXPECT_EQ(disk::ReadVolumeSectorsToSpan(run().device, "C", kMidChunk - 10, buffer, delivered),
            disk::ReadOutcome::kReadFailed);
  EXPECT_EQ(delivered, 10 * kSector);
  EXPECT_EQ(run().device.LastError().systemCode, EIO);
  EXPECT_EQ(disk::ReadVolumeSectorsToSpan(run().device, "C", kMidChunk, buffer, delivered),
            disk::ReadOutcome::kReadFailed);
  EXPECT_EQ(delivered, 0u);
  EXPECT_EQ(disk::ReadVolumeSectorsToSpan(run().device, "C", kVolumeSectors - 4, buffer, delivered),
            disk::ReadOutcome::kReadFailed);  // the last sectors are bad too
  const FaultyImage::Stats stats = served().Unmount();
  EXPECT_EQ(stats.failed, 3u);
}

TEST_F(FaultyDisk, TheScanFindsEveryArchiveAndTellsWhatItCouldNotRead) {
  ScanVolume(run().context);
  std::vector<std::pair<std::int64_t, std::int64_t>> listed;
  for (const ResultEntry& entry : run().Entries())
    listed.emplace_back(entry.StartSector, entry.SectorCount);
  std::vector<std::pair<std::int64_t, std::int64_t>> expected;
  for (const auto& [sector, bytes] : volume().archiveBytes)
    expected.emplace_back(sector, (bytes - 1) / kSector + 1);
  EXPECT_EQ(listed, expected);

  const ScanReport report = run().context.report;
  EXPECT_EQ(report.unreadableSectors, 1 + 1 + 20000 + 10);
  const FaultyImage::Stats stats = served().Unmount();
  // Every EIO the disk answered is counted, and they stay within what reading around bad
  // areas may cost, plus the walk's one read into the bad sector inside the archive.
  EXPECT_EQ(static_cast<std::uint64_t>(report.readErrors), stats.failed);
  EXPECT_LE(report.readErrors, run().context.rescue.maxFailedReads + 1);
  EXPECT_EQ(run().window.messages.at(0).text, "扫描完成\n读取失败 " +
                                                  std::to_string(report.readErrors) +
                                                  " 次，20012 个扇区未能读取，未被搜索");
}

TEST_F(FaultyDisk, PreviewAndSaveKeepEveryReadableSector) {
  for (const auto& [sector, bytes] : volume().archiveBytes) {
    const std::int64_t count = (bytes - 1) / kSector + 1;
    AppendResultEntry(run().window, std::to_string(sector) + ".ZIP", sector, count);
  }
  // A range across the long bad area.
  AppendResultEntry(run().window, "long.ZIP", kLongArea.first - 1000, 22000);
  SetAllChecked(run().window, true);

  run().window.current = 1;  // the archive with a bad sector inside
  PreviewArchive(run().context);
  std::vector<std::string> names;
  for (const auto& item : run().window.preview)
    names.emplace_back(item.name.begin(), item.name.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b1.bin", "b2.bin", "b3.bin"}));

  const testing::TempDir out;
  run().window.BrowseChooses(out.path().string());
  const SaveReport report = SaveCheckedArchivesReported(run().context);
  const FaultyImage::Stats stats = served().Unmount();
  EXPECT_LE(stats.failed, static_cast<std::uint64_t>(2 * run().context.rescue.maxFailedReads));

  ASSERT_EQ(report.files.size(), 6u);
  for (const SavedFile& file : report.files) {
    SCOPED_TRACE(file.path);
    ASSERT_TRUE(file.saved());
    const ResultEntry entry =
        *ReadResultEntry(run().window, static_cast<std::int32_t>(&file - report.files.data()));
    std::string expected = Sectors(volume().image, entry.StartSector, entry.SectorCount);
    for (auto [first, last] : Faults().bad) {
      for (std::int64_t s = std::max(first, entry.StartSector);
           s <= std::min(last, entry.StartSector + entry.SectorCount - 1); ++s)
        std::fill_n(expected.begin() + (s - entry.StartSector) * kSector, kSector, '\0');
    }
    EXPECT_TRUE(FileText(file.path) == expected);
  }
  EXPECT_EQ(report.files[0].unreadableSectors, 0);
  EXPECT_EQ(report.files[1].unreadableSectors, 1);
  EXPECT_EQ(report.files[5].unreadableSectors, 20000);

  // The archives without bad sectors open in zipfile as they were written.
  std::string paths;
  for (int i : {0, 2, 3, 4}) paths += " '" + report.files[static_cast<std::size_t>(i)].path + "'";
  EXPECT_EQ(std::system(("python3 -c 'import sys, zipfile\n"
                         "for p in sys.argv[1:]:\n"
                         "    assert zipfile.ZipFile(p).testzip() is None, p' " +
                         paths)
                            .c_str()),
            0);
}

}  // namespace
}  // namespace rozodo::carve
