#pragma once
// A member whose local header is cut: its first bytes end one fragment, and the rest of the
// header with all of the member's data begins another. The header's fields, read across the
// cut, give the record's length, and the record must end right before an anchor (the next
// local header, the central directory, a data descriptor); so where the continuation begins
// follows from the anchor when the fixed fields lie before the cut, and otherwise every sector
// of the volume is tried as the continuation by the fields it would complete (one pass over the
// volume for all such headers). A join counts
// only when the member's data then verify.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "carve/deep/join.h"
#include "carve/deep/member.h"
#include "carve/read/volume_reader.h"

namespace rozodo::carve {

struct HeaderJoin {
  MemberFinding finding;  // the header as read across the cut, at its first byte
  Join join;
};

// Whether a header starting at `at` runs past the next sector boundary (and so may have been cut
// there): its fixed fields say it is longer, or they lie past the boundary, or even part of the
// signature does and the bytes before the boundary begin it.
bool MayBeCutHeader(VolumeReader& volume, std::uint64_t at);

// A header cut after its fixed fields: tried against every anchor.
std::optional<HeaderJoin> FindHeaderJoin(VolumeReader& volume, std::uint64_t at,
                                         std::span<const Anchor> anchors,
                                         const std::vector<bool>& taken,
                                         const std::vector<std::uint64_t>& descriptors,
                                         const DeepOptions& options, JoinBudget& budget);

// A header cut within its fixed fields at `at` could go on at `resume`: the fields completed
// from there describe a record that ends on anchor `anchor`.
struct FieldSplice {
  std::uint64_t at = 0;
  std::uint64_t resume = 0;
  std::size_t anchor = 0;
};

// One pass over the volume for all such headers at once: every sector start completes each
// header's fields one way, and only where the record so described ends on an anchor is the
// place kept.
std::vector<FieldSplice> FindFieldSplices(VolumeReader& volume,
                                          const std::vector<std::uint64_t>& cut,
                                          std::span<const Anchor> anchors);

// Checks one such place: the header read across the cut, the data verified.
std::optional<HeaderJoin> TryHeaderJoin(VolumeReader& volume, const FieldSplice& splice,
                                        std::span<const Anchor> anchors,
                                        const std::vector<bool>& taken,
                                        const std::vector<std::uint64_t>& descriptors,
                                        const DeepOptions& options, JoinBudget& budget);

}  // namespace rozodo::carve
