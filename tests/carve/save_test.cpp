/*
 * Saves listed sector ranges from an in-memory volume into a temporary directory and compares the
 * files, the returned report and what the scripted window recorded. SaveRun ties volume, window
 * and directory to one CarveContext; a test lists its entries and sets faults, earlier files or
 * event-point callbacks before it calls Save, then inspects the results. Event points are where
 * callbacks act in the middle of a save: they change the drive, close the window or start a nested
 * scan.
 */
#include "carve/save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "carve/result_list.h"
#include "carve/scan.h"
#include "carve/zip_image.h"
#include "core/constants.h"
#include "support/memory_device.h"
#include "support/saved_files.h"
#include "support/scripted_window.h"
#include "support/temp_dir.h"

namespace rozodo::carve {
namespace {

namespace fs = std::filesystem;
using testing::DirectoryNames;
using testing::FileText;
constexpr std::size_t kSector = 512;

// Bytes that differ from sector to sector and within each, so a shifted or zeroed sector shows.
std::shared_ptr<core::ByteBuffer> PatternImage(std::size_t sectors, std::uint8_t salt = 0) {
  auto image = std::make_shared<core::ByteBuffer>(sectors * kSector);
  // The salt is XORed into each byte, so two images with different salts differ at every position
  // and a read from the wrong volume cannot match by chance.
  for (std::size_t i = 0; i < image->size(); ++i) {
    (*image)[i] = static_cast<std::uint8_t>(((i * 2654435761u) >> 13) ^ (i / kSector) ^ salt);
  }
  return image;
}

// The bytes a correct save must produce. The range is not checked against the image, so
// startSector + sectors must stay within it; a test whose entry runs past the volume's end slices
// the part that exists and appends the zeros itself.
std::string Slice(const core::ByteBuffer& image, std::int64_t startSector, std::int64_t sectors) {
  const auto from = image.begin() + startSector * static_cast<std::int64_t>(kSector);
  return {from, from + sectors * static_cast<std::int64_t>(kSector)};
}

// Member order matters: context is built from state, device and window, so these must be declared,
// and thus constructed, before it. Tests change state and device through the run after
// construction and the save sees the changes.
struct SaveRun {
  core::ScanState state;
  disk::MemoryDevice device;
  testing::ScriptedWindow window;
  CarveContext context{state, device, window};
  testing::TempDir dir;

  // The image is shared with the device, so a test that compares bytes keeps its own pointer to
  // it. The folder dialog is set to answer with the temporary directory; a later BrowseChooses
  // call, made before Save, replaces that answer.
  explicit SaveRun(std::shared_ptr<core::ByteBuffer> image) {
    device.AddVolume('C', std::move(image));
    state.DriveLetter = "C";
    window.BrowseChooses(dir.path().string());
  }
  // A freshly appended entry is unchecked, so the flag is set afterwards on the last result, which
  // must be the one just appended.
  void Add(const std::string& name, std::int64_t start, std::int64_t count, bool checked = true) {
    AppendResultEntry(window, name, start, count);
    window.results.back().checked = checked;
  }
  SaveReport Save() { return SaveCheckedArchivesReported(context); }
};

TEST(SaveCheckedArchives, CopiesEachEntrysSectorsByteForByte) {
  // Three sectors precede the entries and eight follow the longest, so a copy that starts or ends
  // a little off still finds bytes, but wrong ones. The counts cover a small file, exactly 100000
  // sectors (51200000 bytes) and two and a half times that, which ends on a partial block.
  auto image = PatternImage(3 + 250000 + 8);
  SaveRun run(image);
  run.Add("10000000-(3KB).ZIP", 3, 6);
  run.Add("10000001-(48MB).ZIP", 3, 100000);
  run.Add("10000002-(122MB).ZIP", 3, 250000);
  const SaveReport report = run.Save();

  ASSERT_EQ(report.files.size(), 3u);
  const std::int64_t counts[] = {6, 100000, 250000};
  const std::uint64_t sizes[] = {3072, 51200000, 128000000};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(counts[k]);
    const fs::path path = run.dir.path() / run.window.results[k].text;
    EXPECT_EQ(report.files[k].path, path.string());
    EXPECT_FALSE(report.files[k].problem);
    EXPECT_EQ(report.files[k].bytesWritten, sizes[k]);
    EXPECT_EQ(fs::file_size(path), sizes[k]);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch, up to
    // 128 MB each.
    EXPECT_TRUE(FileText(path) == Slice(*image, 3, counts[k]));
  }
  // Nothing but the three files: no temporary file is left behind.
  EXPECT_EQ(DirectoryNames(run.dir.path()).size(), 3u);
  ASSERT_EQ(run.window.messages.size(), 1u);
  EXPECT_EQ(run.window.messages[0].text, "保存完成");
  EXPECT_EQ(run.window.messages[0].title, "完成");
  EXPECT_EQ(run.window.messages[0].style, kMessageInformation);
}

TEST(SaveCheckedArchives, ShowsItsOwnProgressPerEntryVisited) {
  auto image = PatternImage(64);
  SaveRun run(image);
  run.Add("a.ZIP", 1, 6);
  run.Add("b.ZIP", 10, 6, /*checked=*/false);
  run.Add("c.ZIP", 20, 6);
  // Stale values from before the save: seeing 7 again at the first event point shows that the
  // display is not reset before an entry has been handled.
  run.window.progress = 7;
  run.window.percentLabel = "7%";

  struct Seen {
    int progress;
    std::string label;
    int timer;
  };
  std::vector<Seen> seen;
  run.window.AtEveryEventPoint([&] {
    seen.push_back({run.window.progress, run.window.percentLabel, run.window.timerInterval});
  });
  run.Save();

  // One pause of 500 for the whole save, not one per entry.
  EXPECT_EQ(run.window.waits, std::vector<int>{500});
  EXPECT_EQ(run.window.browses, 1);
  ASSERT_EQ(seen.size(), 3u);  // one event point per entry, before it is handled
  EXPECT_EQ(seen[0].progress, 7);
  EXPECT_EQ(seen[0].timer, 0);
  // After one of three entries the share is 33.33%, after two 66.67%: the label rounds to two
  // decimals while the bar drops the fraction, giving 66 and not 67. The unchecked b.ZIP advances
  // both like a saved file.
  EXPECT_EQ(seen[1].progress, 33);
  EXPECT_EQ(seen[1].label, "33.33%");
  EXPECT_EQ(seen[2].progress, 66);
  EXPECT_EQ(seen[2].label, "66.67%");
  EXPECT_EQ(run.window.progress, 100);
  EXPECT_EQ(run.window.percentLabel, "100%");
  // The timer interval is 0 at the first event point and must be back at 200 when the save ends.
  EXPECT_EQ(run.window.timerInterval, 200);
  EXPECT_EQ(DirectoryNames(run.dir.path()), (std::vector<std::string>{"a.ZIP", "c.ZIP"}));
  EXPECT_TRUE(FileText(run.dir.path() / "c.ZIP") == Slice(*image, 20, 6));
}

TEST(SaveCheckedArchives, NothingCheckedOrNothingListedStillEndsWithTheMessage) {
  {
    SaveRun run(PatternImage(64));
    run.Add("a.ZIP", 1, 6, false);
    run.Add("b.ZIP", 10, 6, false);
    run.Save();
    EXPECT_TRUE(DirectoryNames(run.dir.path()).empty());
    EXPECT_EQ(run.window.progress, 100);
    EXPECT_EQ(run.window.percentLabel, "100%");
    ASSERT_EQ(run.window.messages.size(), 1u);
    EXPECT_EQ(run.window.messages[0].text, "保存完成");
    // Unchecked entries are visited and move the progress to 100, but cost no device read.
    EXPECT_EQ(run.device.calls().reads, 0);
  }
  {
    SaveRun run(PatternImage(64));
    run.window.progress = 42;
    run.window.percentLabel = "42%";
    run.Save();
    // With an empty list there is no entry to visit, so there is no event point and the old 42%
    // stays; the message and the timer's restart do not depend on entries.
    EXPECT_EQ(run.window.progress, 42);
    EXPECT_EQ(run.window.percentLabel, "42%");
    EXPECT_EQ(run.window.eventPoints, 0);
    ASSERT_EQ(run.window.messages.size(), 1u);
    EXPECT_EQ(run.window.messages[0].text, "保存完成");
    EXPECT_EQ(run.window.timerInterval, 200);
  }
}

TEST(SaveCheckedArchives, ReplacesALongerFileOfTheSameNameExactly) {
  auto image = PatternImage(64);
  SaveRun run(image);
  // The old file has 100000 bytes and the new one 6 * 512 = 3072, so writing over it without
  // cutting it would leave 96928 stale bytes at the end.
  run.dir.Write("a.ZIP", std::string(100000, 'x'));
  run.Add("a.ZIP", 5, 6);
  run.Save();
  EXPECT_TRUE(FileText(run.dir.path() / "a.ZIP") == Slice(*image, 5, 6));
  EXPECT_EQ(DirectoryNames(run.dir.path()), std::vector<std::string>{"a.ZIP"});
}

// A failed save must not cost the user a good earlier recovery of the same name, nor leave a
// temporary file, nor end in a plain "保存完成".
TEST(SaveCheckedArchives, AVolumeThatCannotBeOpenedIsReportedAndTheEarlierFileSurvives) {
  SaveRun run(PatternImage(64));
  run.dir.Write("a.ZIP", "the earlier recovery");
  run.Add("a.ZIP", 5, 6);
  run.Add("b.ZIP", 9, 6);
  // Both entries need the volume, so both fail, and the single closing message has to count them
  // and switch to the warning style.
  run.device.faults().failOpen = true;
  const SaveReport report = run.Save();

  EXPECT_EQ(FileText(run.dir.path() / "a.ZIP"), "the earlier recovery");
  EXPECT_EQ(DirectoryNames(run.dir.path()), std::vector<std::string>{"a.ZIP"});  // no 0-byte b.ZIP
  ASSERT_EQ(report.files.size(), 2u);
  EXPECT_EQ(report.files[0].problem.kind, SaveProblemKind::kVolumeNotOpened);
  EXPECT_EQ(report.files[0].bytesWritten, 0u);
  EXPECT_EQ(report.failedCount(), 2);
  ASSERT_EQ(run.window.messages.size(), 1u);
  EXPECT_EQ(run.window.messages[0].style, kMessageWarning);
  EXPECT_NE(run.window.messages[0].text.find("2 个文件未能保存"), std::string::npos);
  // Each failure in the window's own words, after the file's path.
  EXPECT_NE(
      run.window.messages[0].text.find(report.files[1].path + "：" +
                                       run.window.DescribeSaveProblem(report.files[1].problem)),
      std::string::npos);
}

TEST(SaveCheckedArchives, AFileThatCannotBePlacedIsReportedAndTheOthersAreSaved) {
  auto image = PatternImage(64);
  SaveRun run(image);
  // A directory already holds the middle entry's name, so no file can take its place. With one
  // entry before and one after it, the test shows that the loop carries on past a failure.
  fs::create_directory(run.dir.path() / "b.ZIP");
  run.Add("a.ZIP", 1, 6);
  run.Add("b.ZIP", 10, 6);
  run.Add("c.ZIP", 20, 6);
  const SaveReport report = run.Save();
  EXPECT_TRUE(FileText(run.dir.path() / "a.ZIP") == Slice(*image, 1, 6));
  EXPECT_TRUE(FileText(run.dir.path() / "c.ZIP") == Slice(*image, 20, 6));
  EXPECT_TRUE(fs::is_directory(run.dir.path() / "b.ZIP"));
  ASSERT_EQ(report.files.size(), 3u);
  EXPECT_EQ(report.files[1].problem.kind, SaveProblemKind::kNameIsDirectory);
  EXPECT_NE(run.window.messages.at(0).text.find(
                "b.ZIP：" + run.window.DescribeSaveProblem(report.files[1].problem)),
            std::string::npos);
}

TEST(SaveCheckedArchives, ADestinationThatCannotTakeFilesIsReported) {
  testing::TempDir scratch;
  const fs::path aFile = scratch.Write("plain-file", "x");
  // systemCode acts as a flag: where it is non-zero the report must carry some non-zero code, but
  // the value itself is not compared.
  struct Case {
    std::string destination;
    SaveProblemKind problem;
    int systemCode;
  };
  const std::vector<Case> cases = {
      {(scratch.path() / "missing").string(), SaveProblemKind::kDestinationUnusable, ENOENT},
      {aFile.string(), SaveProblemKind::kDestinationNotDirectory, 0},
      // The dialog was cancelled: never the root directory.
      {"", SaveProblemKind::kNoDestination, 0},
      // /proc refuses new files even to root.
      {"/proc", SaveProblemKind::kCannotCreate, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    SaveRun run(PatternImage(64));
    run.window.BrowseChooses(c.destination);
    run.Add("a.ZIP", 1, 6);
    const SaveReport report = run.Save();
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_EQ(report.files[0].problem.kind, c.problem);
    if (c.systemCode != 0) {
      EXPECT_NE(report.files[0].problem.systemCode, 0);
    }
    // The destination fails before the volume is read, so a useless target costs no device read.
    EXPECT_EQ(run.device.calls().reads, 0);
    EXPECT_EQ(run.window.messages.at(0).style, kMessageWarning);
  }
  // An empty destination joined to the name with a slash would give /a.ZIP.
  EXPECT_FALSE(fs::exists("/a.ZIP"));
}

// Sectors that cannot be read become zeros and are counted; the good sectors behind them in
// the same chunk are still copied (one failed 51 MB read would have zeroed them all).
TEST(SaveCheckedArchives, UnreadableSectorsAreZeroedCountedAndReported) {
  auto image = PatternImage(400);
  SaveRun run(image);
  // Ranges include both ends: 110 to 112 is three sectors, which lie 10 sectors into bad.ZIP, at
  // byte 5120.
  run.device.faults().unreadableSectors = {{110, 112}, {398, 450}};
  run.Add("bad.ZIP", 100, 200);
  run.Add("tail.ZIP", 390, 20);  // runs past the end of the volume too
  const SaveReport report = run.Save();

  std::string expected = Slice(*image, 100, 200);
  std::fill_n(expected.begin() + 10 * kSector, 3 * kSector, '\0');
  EXPECT_TRUE(FileText(run.dir.path() / "bad.ZIP") == expected);
  // tail.ZIP covers sectors 390 to 409 of a 400-sector volume: 390 to 397 are good, 398 and 399
  // are unreadable and 400 to 409 do not exist, so 8 sectors of data are followed by 12 of zeros.
  std::string tail = Slice(*image, 390, 8) + std::string(12 * kSector, '\0');
  EXPECT_TRUE(FileText(run.dir.path() / "tail.ZIP") == tail);
  ASSERT_EQ(report.files.size(), 2u);
  EXPECT_EQ(report.files[0].unreadableSectors, 3);
  EXPECT_EQ(report.files[1].unreadableSectors, 12);
  // Zero-filled sectors count as written: the file keeps its full listed length, and the loss
  // shows in unreadableSectors.
  EXPECT_EQ(report.files[1].bytesWritten, 20 * kSector);
  EXPECT_EQ(report.incompleteCount(), 2);
  const std::string& text = run.window.messages.at(0).text;
  // rfind with position 0 tests for a prefix: incomplete files were still saved, so the text opens
  // with the usual words and the details follow.
  EXPECT_EQ(text.rfind("保存完成", 0), 0u);
  EXPECT_NE(text.find(report.files[0].path + "：3 个扇区"), std::string::npos);
}

// The scan button pressed at the save's second event point starts a new scan nested inside
// the save: it empties the list and finds one archive. n was taken before, so the save visits
// all three indices; the two that have no entry now count as unchecked.
TEST(SaveCheckedArchives, AListEmptiedByANestedScanEndsTheSavingButNotTheDisplay) {
  auto image = PatternImage(200);
  // Sectors 0 to 39 keep the pattern that a.ZIP is compared against in other tests; the rest is
  // zeroed so that the archive at sector 50 stands in empty space.
  std::fill(image->begin() + 40 * kSector, image->end(), 0);
  const std::size_t end =
      testing::PutLocalEntry(*image, 50 * kSector, {.name = "entry001", .dataSize = 4000});
  testing::PutBytes(*image, end, testing::kCentralSig);
  SaveRun run(image);
  run.state.TotalSectors = 200;
  run.Add("a.ZIP", 1, 6);
  run.Add("b.ZIP", 10, 6);
  run.Add("c.ZIP", 20, 6);
  long long scanPoints = 0;
  run.window.AtEventPoint(2, [&] {
    // The nested scan raises event points on the same counter, so its share is measured here and
    // subtracted below to leave the save's own.
    const long long before = run.window.eventPoints;
    ScanVolume(run.context);
    scanPoints = run.window.eventPoints - before;
  });
  const SaveReport report = run.Save();

  ASSERT_EQ(ResultCount(run.window), 1);
  EXPECT_EQ(ResultStartSector(run.window, 0), 50);
  EXPECT_EQ(DirectoryNames(run.dir.path()), std::vector<std::string>{"a.ZIP"});
  EXPECT_EQ(report.files.size(), 1u);
  EXPECT_EQ(run.window.eventPoints - scanPoints, 3);  // the save's own three points
  EXPECT_EQ(run.window.percentLabel, "100%");
  // The scan runs to its end inside the save's event point, so its message comes first.
  ASSERT_EQ(run.window.messages.size(), 2u);
  EXPECT_EQ(run.window.messages[0].text, "扫描完成");
  EXPECT_EQ(run.window.messages[1].text, "保存完成");
}

TEST(SaveCheckedArchives, ReadsEachEntryFromTheDriveSelectedWhenItsTurnComes) {
  auto onC = PatternImage(64, 0);
  auto onD = PatternImage(64, 0x5A);
  SaveRun run(onC);
  run.device.AddVolume('D', onD);
  run.Add("a.ZIP", 1, 6);
  run.Add("b.ZIP", 1, 6);
  // The second event point comes after a.ZIP is written and before b.ZIP is handled. Both entries
  // name the same sectors, so the salt alone tells the drives apart; a drive letter remembered
  // from the start would give b.ZIP the bytes of C.
  run.window.AtEventPoint(2, [&] { run.state.DriveLetter = "D"; });
  run.Save();
  EXPECT_TRUE(FileText(run.dir.path() / "a.ZIP") == Slice(*onC, 1, 6));
  EXPECT_TRUE(FileText(run.dir.path() / "b.ZIP") == Slice(*onD, 1, 6));
}

TEST(SaveCheckedArchives, AClosingWindowEndsTheSaveAtOnce) {
  SaveRun run(PatternImage(64));
  run.Add("a.ZIP", 1, 6);
  run.Add("b.ZIP", 10, 6);
  // Closing is noticed right after the event point, before b.ZIP is touched: a.ZIP stays,
  // interrupted is set, and the label remains at the 50% shown after one of two entries.
  run.window.AtEventPoint(2, [&] { run.context.closing = true; });
  const SaveReport report = run.Save();
  EXPECT_TRUE(report.interrupted);
  EXPECT_EQ(DirectoryNames(run.dir.path()), std::vector<std::string>{"a.ZIP"});
  EXPECT_TRUE(run.window.messages.empty());
  EXPECT_EQ(run.window.percentLabel, "50%");  // no control touched after the point
}

}  // namespace
}  // namespace rozodo::carve
