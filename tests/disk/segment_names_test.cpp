// Names of split raw images and Expert Witness sets: which names start a set, the names that
// follow, and how a hole in a set on disk is found.
#include "disk/image/segment_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace rozodo::disk {
namespace {

using rozodo::testing::TempDir;

// The names from `first` on, as `count` segments of the naming that `first` starts.
std::vector<std::string> Names(const SegmentNaming& naming, const std::vector<int>& indexes) {
  // Indexes count from 1. One past the last possible name stays in the result as an empty string,
  // so the lists compare position by position.
  std::vector<std::string> names;
  for (int index : indexes) names.push_back(SegmentPath(naming, index));
  return names;
}

TEST(SegmentNames, OnlyTheFirstSegmentOfASplitImageStartsOne) {
  // A first segment ends in digits, three or more, with the value 1, or in two or more letters
  // that are all a, in either case. The file needs a name before the dot, and an ending on a
  // directory does not count.
  const struct {
    const char* path;
    bool split;
  } cases[] = {
      {"/x/disk.001", true}, {"disk.img.001", true}, {"disk.0001", true}, {"disk.aa", true},
      {"DISK.AA", true},     {"disk.aaa", true},     {"disk.002", false}, {"disk.ab", false},
      {"disk.000", false},   {"disk.1", false},      {"disk.img", false}, {"/x/.aa", false},
      {"disk.a", false},     {"disk.E01", false},    {"disk.", false},    {"/dir.001/disk", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitNamingOf(c.path).has_value(), c.split) << c.path;
}

TEST(SegmentNames, SplitNamesCountOnInTheirOwnForm) {
  const SegmentNaming numeric = *SplitNamingOf("/x/disk.001");
  // The width of the first name is a minimum, not a limit: after 999 the number grows to four
  // digits.
  EXPECT_EQ(Names(numeric, {1, 2, 10, 999, 1000}),
            (std::vector<std::string>{"/x/disk.001", "/x/disk.002", "/x/disk.010", "/x/disk.999",
                                      "/x/disk.1000"}));
  // Letters count in base 26 from index - 1: 27 gives 26, which is 1 * 26 + 0, so "ba". Two
  // letters end at 26 * 26 = 676, and 677 has no name.
  const SegmentNaming letters = *SplitNamingOf("disk.aa");
  EXPECT_EQ(Names(letters, {1, 2, 26, 27, 676, 677}),
            (std::vector<std::string>{"disk.aa", "disk.ab", "disk.az", "disk.ba", "disk.zz", ""}));
  EXPECT_EQ(SegmentPath(*SplitNamingOf("D.AA"), 28), "D.BB");
}

TEST(SegmentNames, ExpertWitnessNamesGoOnInLettersAfter99) {
  const SegmentNaming e01 = *EwfNamingOf("/case/disk.E05");  // any numbered segment names the set
  // Index 100 is AA, and the last two letters count from there: 126 is 26 further, so BA, and 775
  // is 675 further, so ZZ. At 776 the leading letter itself moves from E to F.
  EXPECT_EQ(Names(e01, {1, 9, 99, 100, 101, 126, 775, 776}),
            (std::vector<std::string>{"/case/disk.E01", "/case/disk.E09", "/case/disk.E99",
                                      "/case/disk.EAA", "/case/disk.EAB", "/case/disk.EBA",
                                      "/case/disk.EZZ", "/case/disk.FAA"}));
  EXPECT_EQ(Names(*EwfNamingOf("d.e01"), {2, 100}), (std::vector<std::string>{"d.e02", "d.eaa"}));
  EXPECT_EQ(Names(*EwfNamingOf("d.Ex01"), {1, 12, 100}),
            (std::vector<std::string>{"d.Ex01", "d.Ex12", "d.ExAA"}));
  EXPECT_EQ(SegmentPath(*EwfNamingOf("d.s01"), 3), "d.s03");  // SMART sets
  // Numbers start at 01 and need two digits, and a lettered segment such as EAA is not accepted as
  // naming a set.
  for (const char* other : {"d.E00", "d.EAA", "d.img", "d.X01", "d.E1", "d.Ex1"})
    EXPECT_FALSE(EwfNamingOf(other)) << other;
}

TEST(SegmentNames, IndexOfANameIsTheInverseOfItsPath) {
  const SegmentNaming naming[] = {*SplitNamingOf("a.001"), *SplitNamingOf("a.aa"),
                                  *EwfNamingOf("a.E01"), *EwfNamingOf("a.Ex01")};
  for (const SegmentNaming& n : naming) {
    for (int index : {1, 2, 27, 99, 100, 677}) {
      const std::string path = SegmentPath(n, index);
      // Only the two-letter naming runs out, at 677; the others must give the index back, also
      // across the step from 99 to 100.
      if (path.empty()) continue;
      EXPECT_EQ(SegmentIndexOf(n, path), index) << path;
    }
  }
  EXPECT_FALSE(SegmentIndexOf(naming[0], "a.01"));  // narrower than the set's names
  EXPECT_FALSE(SegmentIndexOf(naming[0], "b.002"));
  EXPECT_FALSE(SegmentIndexOf(naming[1], "a.AB"));  // another case
  EXPECT_FALSE(SegmentIndexOf(naming[2], "a.e02"));
}

TEST(SegmentNames, FindsTheSegmentsOnDiskAndTheHoleBeforeALaterOne) {
  TempDir dir;
  // The d files end without a gap, the e files lack "ac" before "ad", and f has a single segment.
  for (const char* name : {"d.001", "d.002", "d.003", "e.aa", "e.ab", "e.ad", "f.E01"})
    dir.Write(name, "x");
  const SegmentList whole = FindSegments(*SplitNamingOf((dir.path() / "d.001").string()));
  EXPECT_EQ(whole.paths.size(), 3u);
  // A set that simply stops is whole: d.004 is absent, but nothing after it exists.
  EXPECT_EQ(whole.missing, "");

  const SegmentList holed = FindSegments(*SplitNamingOf((dir.path() / "e.aa").string()));
  // The list stops at the hole, so e.ad is left out although it is on disk.
  EXPECT_EQ(holed.paths.size(), 2u);
  EXPECT_EQ(holed.missing, (dir.path() / "e.ac").string());

  const SegmentList single = FindSegments(*EwfNamingOf((dir.path() / "f.E01").string()));
  EXPECT_EQ(single.paths, std::vector<std::string>{(dir.path() / "f.E01").string()});
  EXPECT_EQ(single.missing, "");
}

}  // namespace
}  // namespace rozodo::disk
