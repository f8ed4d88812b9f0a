// Reading around bad sectors: every readable sector arrives, every unread one is told, and a
// bad area costs no more failed reads than allowed.
#include "carve/read/rescue_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/memory_device.h"
#include "support/saved_files.h"

namespace rozodo::carve {
namespace {

using core::SectorExtent;
using BadRanges = std::vector<std::pair<std::int64_t, std::int64_t>>;

constexpr std::size_t kSector = 512;

struct Rescued {
  RescueResult result;
  core::ByteBuffer out;
  disk::MemoryDevice::Calls calls;
};

// Reads `count` sectors from `start` of a patterned volume of `volumeSectors` with `bad`.
Rescued Rescue(std::int64_t volumeSectors, const BadRanges& bad, std::int64_t start,
               std::int64_t count, const RescueLimits& limits = {},
               const std::function<bool()>& between = {}) {
  disk::MemoryDevice device;
  device.AddVolume('C', testing::Pattern(static_cast<std::size_t>(volumeSectors)));
  device.faults().unreadableSectors = bad;
  Rescued run;
  run.out.assign(static_cast<std::size_t>(count) * kSector, 0xEE);
  run.result = ReadSectorsRescuing(device, "C", start, run.out, limits, between);
  run.calls = device.calls();
  return run;
}

// The sectors of `bad` as single-sector extents inside [start, start + count), merged.
std::vector<SectorExtent> Merged(const BadRanges& bad, std::int64_t start, std::int64_t count) {
  std::vector<bool> marked(static_cast<std::size_t>(count));
  for (auto [first, last] : bad) {
    for (std::int64_t s = std::max(first, start); s <= std::min(last, start + count - 1); ++s)
      marked[static_cast<std::size_t>(s - start)] = true;
  }
  std::vector<SectorExtent> extents;
  for (std::int64_t s = 0; s < count; ++s) {
    if (!marked[static_cast<std::size_t>(s)]) continue;
    if (!extents.empty() && extents.back().end() == start + s) {
      ++extents.back().count;
    } else {
      extents.push_back({start + s, 1});
    }
  }
  return extents;
}

// What the span must hold: the volume's bytes, zeros in the unread sectors and past the end.
std::string Expected(std::int64_t volumeSectors, std::int64_t start, std::int64_t count,
                     const RescueResult& result) {
  const core::ByteBuffer image = testing::Pattern(static_cast<std::size_t>(volumeSectors));
  std::string expected(static_cast<std::size_t>(count) * kSector, '\0');
  for (std::int64_t s = start; s < std::min(start + count, volumeSectors); ++s) {
    const bool unread = std::any_of(result.unread.begin(), result.unread.end(),
                                    [&](const SectorExtent& e) { return e.Contains(s); });
    if (!unread) {
      std::copy_n(image.begin() + s * 512, kSector,
                  expected.begin() + static_cast<std::ptrdiff_t>((s - start) * 512));
    }
  }
  return expected;
}

TEST(RescueRead, AHealthyRangeCostsOneRead) {
  const Rescued run = Rescue(2000, {}, 100, 1500);
  EXPECT_EQ(run.calls.reads, 1);
  EXPECT_TRUE(run.result.unread.empty());
  EXPECT_TRUE(run.result.pastEnd.empty());
  EXPECT_EQ(run.result.failedReads, 0);
  EXPECT_TRUE(std::string(run.out.begin(), run.out.end()) == Expected(2000, 100, 1500, run.result));
}

// Whatever the layout, exactly the bad sectors stay unread when the budget allows; with the
// default budget a layout costs at most what the table says, and what it leaves untried lies
// inside the bad areas, so no readable sector outside them is lost.
TEST(RescueRead, EveryReadableSectorArrivesAndEveryBadOneIsTold) {
  const struct {
    const char* what;
    BadRanges bad;
    int failedReads;  // at most, with the default budget
  } cases[] = {
      {"one bad sector", {{700, 700}}, 1},
      {"the first sector", {{100, 100}}, 1},
      {"the last sector", {{4099, 4099}}, 1},
      {"two close together", {{700, 700}, {705, 706}}, 4},
      {"a short area", {{1000, 1030}}, 31},
      {"a long area", {{1000, 3000}}, 64},
      {"a long area to the end", {{1000, 4099}}, 64},
      {"a long area from the start", {{100, 2500}}, 64},
      {"two long areas", {{300, 1300}, {2000, 3500}}, 64},
  };
  RescueLimits generous;
  generous.maxFailedReads = 1000000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Rescued all = Rescue(5000, c.bad, 100, 4000, generous);
    EXPECT_EQ(all.result.unread, Merged(c.bad, 100, 4000));
    EXPECT_TRUE(std::string(all.out.begin(), all.out.end()) ==
                Expected(5000, 100, 4000, all.result));
    EXPECT_EQ(all.result.failedReads, all.calls.failedReads);
    EXPECT_TRUE(all.result.opened);
    EXPECT_FALSE(all.result.interrupted);

    const Rescued bounded = Rescue(5000, c.bad, 100, 4000);
    EXPECT_LE(bounded.calls.failedReads, c.failedReads);
    for (const SectorExtent& unread : bounded.result.unread) {
      EXPECT_TRUE(std::any_of(
          c.bad.begin(), c.bad.end(),
          [&](auto range) {
            return SectorExtent::FromFirstLast(range.first, range.second).Contains(unread);
          }))
          << unread.first << "+" << unread.count;
    }
    EXPECT_TRUE(std::string(bounded.out.begin(), bounded.out.end()) ==
                Expected(5000, 100, 4000, bounded.result));
  }
}

// Random layouts, checked against the plain truth: the bytes of every readable sector, and
// exactly the bad sectors unread, within the budget.
TEST(RescueRead, RandomBadLayouts) {
  std::mt19937_64 rng(9);
  RescueLimits limits;
  limits.maxFailedReads = 100000;
  for (int round = 0; round < 60; ++round) {
    BadRanges bad;
    const int areas = static_cast<int>(rng() % 6);
    for (int i = 0; i < areas; ++i) {
      const auto first = static_cast<std::int64_t>(rng() % 3000);
      bad.emplace_back(first, first + static_cast<std::int64_t>(rng() % (i % 2 ? 3 : 700)));
    }
    SCOPED_TRACE(round);
    const Rescued run = Rescue(3000, bad, 0, 3000, limits);
    EXPECT_EQ(run.result.unread, Merged(bad, 0, 3000));
    EXPECT_TRUE(std::string(run.out.begin(), run.out.end()) == Expected(3000, 0, 3000, run.result));
  }
}

TEST(RescueRead, TheBudgetBoundsALongBadArea) {
  RescueLimits limits;
  limits.maxFailedReads = 24;
  // 20000 bad sectors in the middle of the range.
  const BadRanges bad = {{20000, 39999}};
  const Rescued run = Rescue(60000, bad, 0, 60000, limits);
  EXPECT_LE(run.calls.failedReads, 24);
  EXPECT_EQ(run.result.failedReads, run.calls.failedReads);
  EXPECT_LT(run.calls.reads, 60);
  // Copying skips ahead and trimming finds where the area ends: everything outside it arrives,
  // and what is left untried inside it is told.
  EXPECT_EQ(run.result.unread, (std::vector<SectorExtent>{{20000, 20000}}));
  EXPECT_TRUE(std::string(run.out.begin(), run.out.end()) == Expected(60000, 0, 60000, run.result));
}

TEST(RescueRead, TheDevicesEndAndAPartLastSector) {
  // Sectors past the end of the device are apart from the unread ones.
  const Rescued run = Rescue(300, {{250, 250}}, 200, 150);
  EXPECT_EQ(run.result.unread, (std::vector<SectorExtent>{{250, 1}}));
  EXPECT_EQ(run.result.pastEnd, (SectorExtent{300, 50}));
  EXPECT_EQ(run.result.ZeroSectors(), 51);
  EXPECT_TRUE(std::string(run.out.begin(), run.out.end()) == Expected(300, 200, 150, run.result));

  // A device that ends inside a sector: its bytes stay, the sector counts as past the end.
  disk::MemoryDevice device;
  core::ByteBuffer bytes = testing::Pattern(10);
  bytes.resize(9 * kSector + 100);
  device.AddVolume('C', bytes);
  core::ByteBuffer out(12 * kSector);
  const RescueResult cut = ReadSectorsRescuing(device, "C", 0, out);
  EXPECT_EQ(cut.pastEnd, (SectorExtent{9, 3}));
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(bytes.size()), out.end(),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST(RescueRead, AVolumeThatCannotBeOpenedOrGoesAway) {
  disk::MemoryDevice device;
  device.AddVolume('C', testing::Pattern(400));
  device.faults().failOpen = true;
  core::ByteBuffer out(100 * kSector, 0xEE);
  RescueResult result = ReadSectorsRescuing(device, "C", 10, out);
  EXPECT_FALSE(result.opened);
  EXPECT_EQ(result.unread, (std::vector<SectorExtent>{{10, 100}}));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0; }));

  // Gone at the second open: the rest is lost, and the reading stops there.
  device.faults().failOpen = false;
  device.faults().openFailsFromCall = device.calls().opens + 2;
  device.faults().unreadableSectors = {{50, 50}};
  result = ReadSectorsRescuing(device, "C", 10, out);
  EXPECT_TRUE(result.opened);
  EXPECT_TRUE(result.volumeLost);
  EXPECT_EQ(result.unread, (std::vector<SectorExtent>{{50, 60}}));
  EXPECT_EQ(result.reads, 2);
}

// The caller's event point follows every read made around bad sectors, none on a healthy
// range, and ending the reading there stops it at once.
TEST(RescueRead, EventPointsFollowTheReadsAroundBadSectors) {
  int points = 0;
  const auto count = [&] {
    ++points;
    return true;
  };
  const Rescued healthy = Rescue(2000, {}, 0, 2000, {}, count);
  EXPECT_EQ(points, 0);
  const Rescued bad = Rescue(2000, {{500, 1500}}, 0, 2000, {}, count);
  EXPECT_EQ(points, bad.calls.reads - 1);

  points = 0;
  const Rescued ended = Rescue(2000, {{500, 1500}}, 0, 2000, {}, [&] {
    ++points;
    return false;
  });
  EXPECT_EQ(points, 1);
  EXPECT_EQ(ended.calls.reads, 2);
  EXPECT_TRUE(ended.result.interrupted);
  // Everything not delivered by then is told as unread: sectors 500 on.
  EXPECT_EQ(ended.result.unread, (std::vector<SectorExtent>{{500, 1500}}));
}

}  // namespace
}  // namespace rozodo::carve
