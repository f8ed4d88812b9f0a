/*
 * Checks the arithmetic on runs of 512-byte sectors, each held as a first sector and a count, and
 * the quotient that is computed in doubles. The named constructors must all reduce to that one
 * form, from which the last sector, the end and the byte positions follow. The end is exclusive,
 * and the comparisons between two runs depend on that.
 */
#include "core/sector_extent.h"

#include <gtest/gtest.h>

#include "core/truncated_quotient.h"

namespace rozodo::core {
namespace {

TEST(SectorExtent, WhereARangeEnds) {
  const struct {
    SectorExtent extent;
    // Written as first sector and count: sectors 10 through 80 are {10, 71}, so last is 10 + 71 -
    // 1 = 80 and end is 81.
    SectorExtent expected;
    std::int64_t last;
    std::int64_t end;
  } cases[] = {
      {SectorExtent::FromFirstLast(10, 80), {10, 71}, 80, 81},
      {SectorExtent::FromFirstLast(7, 7), {7, 1}, 7, 8},
      {SectorExtent::FromFirstEnd(100000, 200000), {100000, 100000}, 199999, 200000},
      // Through the sector holding a byte: offset 8176 from sector 5 lies in sector 5 + 15.
      {SectorExtent::ThroughByte(5, 8176), {5, 16}, 20, 21},
      {SectorExtent::ThroughByte(5, 511), {5, 1}, 5, 6},
      {SectorExtent::ThroughByte(5, 512), {5, 2}, 6, 7},
      // The sectors bytes touch: 46 bytes from 511 reach into the next sector.
      {SectorExtent::OfBytes(511, 46), {0, 2}, 1, 2},
      {SectorExtent::OfBytes(1024, 512), {2, 1}, 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.first);
    EXPECT_EQ(c.extent, c.expected);
    EXPECT_EQ(c.extent.last(), c.last);
    EXPECT_EQ(c.extent.end(), c.end);
  }
  // A last sector just before the first means a count of zero, not an error.
  EXPECT_TRUE(SectorExtent::FromFirstLast(9, 8).empty());
  EXPECT_TRUE(SectorExtent::OfBytes(1024, 0).empty());
  // Sector 3 starts at 3 * 512 = 1536, and two sectors hold 1024 bytes.
  EXPECT_EQ((SectorExtent{3, 2}).firstByte(), 1536);
  EXPECT_EQ((SectorExtent{3, 2}).byteCount(), 1024);
}

TEST(SectorExtent, ContainsOverlapsAndIntersects) {
  const SectorExtent chunk{100, 50};  // sectors 100..149
  const struct {
    SectorExtent other;
    // An empty run inside the chunk is contained yet overlaps nothing, as {120, 0} shows.
    bool contains;
    // One shared sector is enough: {90, 11} ends with sector 100 and overlaps, while {90, 10}
    // stops at 99 and only touches.
    bool overlaps;
    // Without a common sector the count is 0 and the first is the larger of the two firsts, so
    // {90, 10} gives {100, 0}.
    SectorExtent intersection;
  } cases[] = {
      {{100, 50}, true, true, {100, 50}},  {{134, 16}, true, true, {134, 16}},
      {{135, 16}, false, true, {135, 15}}, {{90, 11}, false, true, {100, 1}},
      {{90, 10}, false, false, {100, 0}},  {{150, 1}, false, false, {150, 0}},
      {{120, 0}, true, false, {120, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other.first);
    SCOPED_TRACE(c.other.count);
    EXPECT_EQ(chunk.Contains(c.other), c.contains);
    EXPECT_EQ(chunk.Overlaps(c.other), c.overlaps);
    // Overlap must not depend on which run is asked.
    EXPECT_EQ(c.other.Overlaps(chunk), c.overlaps);
    EXPECT_EQ(chunk.Intersection(c.other), c.intersection);
  }
  EXPECT_TRUE(chunk.Contains(100));
  EXPECT_TRUE(chunk.Contains(149));
  EXPECT_FALSE(chunk.Contains(150));
  EXPECT_FALSE(chunk.Contains(99));
}

TEST(TruncatedQuotient, DividesInDoublePrecision) {
  EXPECT_EQ(TruncatedQuotient(250000, 100000), 2);
  EXPECT_EQ(TruncatedQuotient(99999, 100000), 0);
  EXPECT_EQ(TruncatedQuotient(4095, 2048), 1);
  EXPECT_EQ(TruncatedQuotient(-7, 2), -3);  // toward zero
  // Below 2^53 it is the exact floor; above, the dividend is first rounded to a double.
  constexpr std::int64_t k2p53 = std::int64_t{1} << 53;
  // The largest odd value a double still holds exactly, so nothing is lost here.
  EXPECT_EQ(TruncatedQuotient(k2p53 - 1, 1), k2p53 - 1);
  // 2^53 + 1 lies halfway between two doubles and rounds to the even one, 2^53.
  EXPECT_EQ(TruncatedQuotient(k2p53 + 1, 1), k2p53);
}

}  // namespace
}  // namespace rozodo::core
