#pragma once
// A run of whole sectors: its first sector and how many it holds. Every range of sectors that
// the system handles (an archive, a chunk, a walk block, an area that cannot be read) is one of
// these, so where a range ends is worked out here and nowhere else.
//
// Invariant: `count` is never negative, and the extent holds the sectors first, first + 1, ...,
// first + count - 1. An extent of count 0 is empty: it holds no sector, its last() has no
// meaning, and it is contained in every extent and overlaps none.
#include <algorithm>
#include <cstdint>

#include "core/constants.h"

namespace rozodo::core {

struct SectorExtent {
  std::int64_t first = 0;
  std::int64_t count = 0;

  // From its first and last sector, both held.
  static constexpr SectorExtent FromFirstLast(std::int64_t first, std::int64_t last) {
    return {first, std::max<std::int64_t>(0, last - first + 1)};
  }
  // From `first` up to, not including, `end`.
  static constexpr SectorExtent FromFirstEnd(std::int64_t first, std::int64_t end) {
    return {first, std::max<std::int64_t>(0, end - first)};
  }
  // From `first` through the sector holding byte `offset`, counted from the first byte of
  // `first` (not negative).
  static constexpr SectorExtent ThroughByte(std::int64_t first, std::int64_t offset) {
    return {first, offset / kSectorBytes + 1};
  }
  // The sectors that bytes [position, position + byteCount) of a device touch.
  static constexpr SectorExtent OfBytes(std::int64_t position, std::int64_t byteCount) {
    if (byteCount <= 0) return {position / kSectorBytes, 0};
    return FromFirstLast(position / kSectorBytes, (position + byteCount - 1) / kSectorBytes);
  }

  constexpr bool empty() const { return count == 0; }
  constexpr std::int64_t last() const { return first + count - 1; }
  constexpr std::int64_t end() const { return first + count; }  // the first sector after it
  constexpr std::int64_t firstByte() const { return first * kSectorBytes; }
  constexpr std::int64_t byteCount() const { return count * kSectorBytes; }

  constexpr bool Contains(std::int64_t sector) const { return sector >= first && sector < end(); }
  constexpr bool Contains(const SectorExtent& other) const {
    return other.empty() || (other.first >= first && other.end() <= end());
  }
  constexpr bool Overlaps(const SectorExtent& other) const {
    return !empty() && !other.empty() && other.first < end() && first < other.end();
  }
  // The sectors held by both; empty (at the later first sector) when there are none.
  constexpr SectorExtent Intersection(const SectorExtent& other) const {
    const std::int64_t from = std::max(first, other.first);
    return FromFirstEnd(from, std::max(from, std::min(end(), other.end())));
  }

  friend constexpr bool operator==(const SectorExtent&, const SectorExtent&) = default;
};

}  // namespace rozodo::core
