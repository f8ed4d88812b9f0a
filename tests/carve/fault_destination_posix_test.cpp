// Destinations that fail under the save: a read-only file system and one that fills up while
// a file is written. Each failure is reported, the other entries are saved, an earlier good
// file is never destroyed and no temporary file is left behind. The file systems are small
// tmpfs mounts made here; where mounting is not allowed (not root) the tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "carve/carve_fixture.h"
#include "carve/result_list.h"
#include "carve/save.h"
#include "support/saved_files.h"
#include "support/temp_dir.h"
#include "support/tmpfs.h"

namespace rozodo::carve {
namespace {

namespace fs = std::filesystem;
using testing::DirectoryNames;
using testing::FileText;
using testing::Pattern;
using testing::Slice;
using testing::Tmpfs;
constexpr std::size_t kSector = 512;

TEST(FaultDestination, AReadOnlyFileSystemIsReportedAndItsFilesStay) {
  Tmpfs tmpfs("size=1m");
  SKIP_UNLESS_MOUNTED(tmpfs);
  std::ofstream(tmpfs.path() / "a.ZIP") << "an earlier recovery";
  ASSERT_TRUE(tmpfs.MakeReadOnly()) << std::strerror(errno);

  const core::ByteBuffer image = Pattern(100);
  testing::CarveFixture fixture(image);
  fixture.window.BrowseChooses(tmpfs.path().string());
  AppendResultEntry(fixture.window, "a.ZIP", 10, 20);
  AppendResultEntry(fixture.window, "b.ZIP", 40, 20);
  SetAllChecked(fixture.window, true);
  const SaveReport report = SaveCheckedArchivesReported(fixture.context);

  ASSERT_EQ(report.files.size(), 2u);
  for (const SavedFile& file : report.files) {
    EXPECT_EQ(file.problem.kind, SaveProblemKind::kCannotCreate);
    EXPECT_EQ(file.problem.systemCode, EROFS);
    EXPECT_EQ(file.bytesWritten, 0u);
  }
  EXPECT_EQ(FileText(tmpfs.path() / "a.ZIP"), "an earlier recovery");
  EXPECT_EQ(DirectoryNames(tmpfs.path()), std::vector<std::string>{"a.ZIP"});
  EXPECT_EQ(fixture.window.messages.at(0).style, kMessageWarning);
  EXPECT_NE(fixture.window.messages.at(0).text.find("2 个文件未能保存"), std::string::npos);
}

// A 1 MiB file system: the first file fits, the second fills it up part-way and fails, the
// third fits again once the failed file's temporary copy is gone.
TEST(FaultDestination, AFileSystemThatFillsUpFailsOnlyTheFileThatDidNotFit) {
  Tmpfs tmpfs("size=1m");
  SKIP_UNLESS_MOUNTED(tmpfs);
  std::ofstream(tmpfs.path() / "b.ZIP") << "an earlier recovery";

  const core::ByteBuffer image = Pattern(2000);
  testing::CarveFixture fixture(image);
  fixture.window.BrowseChooses(tmpfs.path().string());
  AppendResultEntry(fixture.window, "a.ZIP", 0, 1200);
  AppendResultEntry(fixture.window, "b.ZIP", 700, 1200);
  AppendResultEntry(fixture.window, "c.ZIP", 100, 200);
  SetAllChecked(fixture.window, true);
  const SaveReport report = SaveCheckedArchivesReported(fixture.context);

  ASSERT_EQ(report.files.size(), 3u);
  EXPECT_TRUE(report.files[0].saved());
  EXPECT_EQ(report.files[1].problem.kind, SaveProblemKind::kCannotWrite);
  EXPECT_EQ(report.files[1].problem.systemCode, ENOSPC);
  EXPECT_EQ(report.files[1].bytesWritten, 0u);
  EXPECT_TRUE(report.files[2].saved());
  EXPECT_TRUE(FileText(tmpfs.path() / "a.ZIP") == Slice(image, 0, 1200));
  EXPECT_EQ(FileText(tmpfs.path() / "b.ZIP"), "an earlier recovery");
  EXPECT_TRUE(FileText(tmpfs.path() / "c.ZIP") == Slice(image, 100, 200));
  EXPECT_EQ(DirectoryNames(tmpfs.path()), (std::vector<std::string>{"a.ZIP", "b.ZIP", "c.ZIP"}));
  EXPECT_NE(fixture.window.messages.at(0).text.find(
                "b.ZIP：" + fixture.window.DescribeSaveProblem(report.files[1].problem)),
            std::string::npos);
}

}  // namespace
}  // namespace rozodo::carve
