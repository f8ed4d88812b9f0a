// The file map's lookups: a sector in a live file's data names that file, one in a deleted
// file's data names the deleted file unless a live file has since taken it, and a sector in no
// file's data names nothing.
#include "fs/file_map.h"

#include <gtest/gtest.h>

#include <string>

namespace rozodo::fs {
namespace {

TEST(FileMap, LooksUpLiveFilesBeforeDeletedOnes) {
  FileMap map;
  map.Add({"/live.zip", false, 1}, {{100, 8}, {108, 8}, {300, 4}});
  map.Add({"/old.zip", true, {}}, {{110, 20}, {200, 10}});
  map.Add({"/empty.txt", false, {}}, {});  // no data outside its record: not kept
  // Deleted too, over old.zip's second run: what starts at 200 is the file that starts there.
  map.Add({"/reused.zip", true, {}}, {{200, 3}});
  map.Finish();
  EXPECT_EQ(map.fileCount(), 3u);
  EXPECT_TRUE(map.complete());

  struct Case {
    std::int64_t sector;
    const char* path;  // nullptr: no file
    bool allocated;
  };
  const Case cases[] = {
      {99, nullptr, false},        {100, "/live.zip", true}, {115, "/live.zip", true},
      {116, "/old.zip", false},    {129, "/old.zip", false}, {130, nullptr, false},
      {200, "/reused.zip", false}, {205, "/old.zip", false}, {303, "/live.zip", true},
      {304, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sector);
    const FsFile* file = map.FileAt(c.sector);
    if (c.path == nullptr) {
      EXPECT_EQ(file, nullptr);
    } else {
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(file->path, c.path);
    }
    EXPECT_EQ(map.AllocatedAt(c.sector), c.allocated);
  }
  // Where each file's data begins, whichever of its runs is asked about: an entry there is the
  // file itself rather than something inside it.
  EXPECT_EQ(map.FileAt(303)->firstSector, 100);
  EXPECT_EQ(map.FileAt(205)->firstSector, 110);
}

}  // namespace
}  // namespace rozodo::fs
