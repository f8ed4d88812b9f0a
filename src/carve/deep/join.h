#pragma once
// The continuation of a member whose data break off: the member was cut at a cluster boundary
// and its data go on at the start of another cluster, before or after it on the volume. The
// place is found from where the member's data must end — right before a record that nothing
// else leads to (a local header, the central directory, a data descriptor) — so the distance
// between cut and continuation is fixed by that record, and only the cut is tried, nearest to
// where the data stopped verifying first. Every cluster boundary is a sector boundary, so the
// cuts tried on sector boundaries cover every cluster size from 512 bytes to 64 KiB at once.
// A try counts only when the joined data inflate without error to exactly the recorded sizes
// and CRC-32 (stored data: the CRC-32, combined from the two pieces' own).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "carve/deep/findings.h"
#include "carve/deep/member.h"
#include "carve/read/volume_reader.h"

namespace rozodo::carve {

struct Anchor {
  enum class Kind { kLocalHeader, kCentralHeader, kDataDescriptor };
  std::uint64_t at = 0;
  Kind kind = Kind::kLocalHeader;
};

struct Join {
  std::uint64_t cut = 0;      // the member's first piece ends here
  std::uint64_t resume = 0;   // its data go on from here
  std::uint64_t dataEnd = 0;  // the anchor: the data end right before it
  std::uint64_t recordEnd = 0;
  MemberSums sums;
  std::size_t anchor = 0;  // index into the anchors given

  std::vector<ByteRange> Record(std::uint64_t header) const {
    return {{header, cut}, {resume, recordEnd}};
  }
};

// Tries left; each inflate or CRC comparison of a joined member spends one.
struct JoinBudget {
  std::int64_t left = 0;
};

// `anchors` in volume order; `taken[i]` marks anchors already used by another join.
std::optional<Join> FindJoin(VolumeReader& volume, const MemberFinding& broken,
                             std::span<const Anchor> anchors, const std::vector<bool>& taken,
                             int triesForMember, JoinBudget& budget);

}  // namespace rozodo::carve
