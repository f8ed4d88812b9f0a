#pragma once
// The plain scan's step from a signature to a listed archive: the walk along its local headers
// (carve/walk/extent_walk.h) decides, and an accepted archive goes into the result list with its
// completed extent under the next archive number.
#include <cstdint>

#include "carve/context.h"
#include "carve/read/block_reader.h"
#include "carve/walk/candidate_outcome.h"

namespace rozodo::carve {

// Walks from the signature at `firstOffset` of `startSector`; an accepted archive is appended
// to the result list with its completed extent, takes the next archive number and becomes
// `previousEndSector`'s new bound. A rejected one changes nothing. Returns the verdict: the
// reason of a rejection, or how the extent's completion went.
CandidateOutcome WalkLocalHeaders(CarveContext& context, BlockReader& reader,
                                  std::int64_t startSector, std::int32_t firstOffset,
                                  std::int64_t& previousEndSector);
// The same with every read going to the device.
CandidateOutcome WalkLocalHeaders(CarveContext& context, std::int64_t startSector,
                                  std::int32_t firstOffset, std::int64_t& previousEndSector);

}  // namespace rozodo::carve
