#pragma once
// A member whose local header is cut: its first bytes end one fragment, and the rest of the
// header with all of the member's data begins another. The header's fields, read across the
// cut, give the record's length, and the record must end right before the record that follows
// it; so where the continuation begins follows from that record when the fixed fields lie
// before the cut (or a central directory says what the header holds), and otherwise every
// sector of the volume is tried as the continuation by the fields it would complete (one pass
// over the volume for all such headers, within a bound). A join counts only when the member's
// data then verify.
#include <cstdint>
#include <optional>
#include <vector>

#include "carve/deep/check/budget.h"
#include "carve/deep/check/join.h"
#include "carve/deep/check/member.h"
#include "carve/deep/index/records.h"
#include "carve/read/volume_reader.h"
#include "carve/zip/local_header.h"

namespace rozodo::carve {

struct HeaderJoin {
  LocalRecord header;     // the header as read across the cut, at its first byte
  LocalEntry entry;       // the same as the index would keep it
  MemberFinding finding;  // its data checked where they lie
  Join join;
};

// Whether a header starting at `at` runs past the next sector boundary (and so may have been cut
// there): its fixed fields say it is longer, or they lie past the boundary, or even part of the
// signature does and the bytes before the boundary begin it.
bool MayBeCutHeader(VolumeReader& volume, std::uint64_t at);

// The header whose first bytes are at `at`, up to the next sector boundary, read on from
// `resume`, with its data after it there: when it is a plausible header whose data verify (with
// the sums `given`, when a central header gives them) and end right before `next` (or anywhere,
// when `next` is 0). Spends a join try.
std::optional<HeaderJoin> SpliceHeader(VolumeReader& volume, std::uint64_t at, std::uint64_t resume,
                                       const std::optional<MemberSums>& given, std::uint64_t next,
                                       const DeepIndex* index, const DeepOptions& options,
                                       DeepBudget& budget);

// A header cut after its fixed fields, tried against the anchors whose place fits; the anchor
// used is in the join.
std::optional<HeaderJoin> FindHeaderJoin(VolumeReader& volume, std::uint64_t at,
                                         const AnchorIndex& anchors, const DeepIndex* index,
                                         const DeepOptions& options, DeepBudget& budget);

// A header cut within its fixed fields at `at` could go on at `resume`: the fields completed
// from there describe a record that ends on anchor `anchor`.
struct FieldSplice {
  std::uint64_t at = 0;
  std::uint64_t resume = 0;
  std::size_t anchor = 0;
};

// One pass over the volume for all such headers at once: every sector start completes each
// header's fields one way, and only where the record so described ends on a header anchor is
// the place kept. Each test is charged to the budget; the pass is not made when the budget
// cannot pay for all of it.
std::vector<FieldSplice> FindFieldSplices(VolumeReader& volume,
                                          const std::vector<std::uint64_t>& cut,
                                          const AnchorIndex& anchors, DeepBudget& budget);

}  // namespace rozodo::carve
