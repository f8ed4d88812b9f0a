// The names `--save --fs-names` gives: an entry that is a file of the file system takes that
// file's name, made safe; one that starts inside a file, or is unchecked, or lies in no file,
// keeps its display name; clashes with the directory, with display names and with each other
// are numbered, ignoring case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/fs_names.h"

namespace rozodo::cli {
namespace {

TEST(FsSaveNames, FilesTakeTheirSafeNamesAndClashesAreNumbered) {
  FsSummary summary;
  std::vector<carve::ResultEntry> entries;
  // entry, checked, start sector; the file it lies in (path, first sector) or none.
  const auto add = [&](bool checked, std::int64_t start, const char* path, std::int64_t first) {
    const std::string display = std::to_string(10000000 + entries.size()) + "-(1KB).ZIP";
    entries.push_back({display, checked, start, 2});
    if (path == nullptr) {
      summary.files.push_back(std::nullopt);
    } else {
      summary.files.push_back(fs::FsFile{path, false, {}, first});
    }
    summary.allocated.push_back(path != nullptr);
  };
  add(true, 100, "/docs/report.zip", 100);       // 0: its own name
  add(true, 200, "/old/REPORT.ZIP", 200);        // 1: clashes with 0, ignoring case
  add(true, 300, "/iso/disk.iso", 280);          // 2: inside a file: display name
  add(true, 400, nullptr, 0);                    // 3: no file: display name
  add(false, 500, "/unchecked.zip", 500);        // 4: not saved: no name
  add(true, 600, "/a/../CON", 600);              // 5: a device name
  add(true, 700, "/x/live.zip", 700);            // 6: the directory holds live.zip already
  add(true, 800, "/y/10000003-(1KB).ZIP", 800);  // 7: entry 3's display name
  add(true, 900, "/z/...", 900);                 // 8: nothing usable: display name

  const std::vector<std::string> names = FsSaveNames(summary, entries, {"LIVE.zip", "other"});
  const std::vector<std::string> expected = {
      "report.zip",   "REPORT (2).ZIP",         "", "", "", "_CON",
      "live (2).zip", "10000003-(1KB) (2).ZIP", ""};
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace rozodo::cli
