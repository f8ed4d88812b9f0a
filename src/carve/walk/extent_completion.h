#pragma once
// Completes an accepted archive's extent: the local headers end where the central directory
// begins, but the archive goes on through its central directory and end record. Following
// those records, and checking them against the archive's own offsets, gives the true end.
#include <cstdint>
#include <optional>

#include "carve/read/block_reader.h"
#include "carve/walk/candidate_outcome.h"
#include "carve/walk/extent_walk.h"

namespace rozodo::carve {

struct CompletedExtent {
  CompletionNote note = CompletionNote::kNoCentralDirectory;
  // With kCompleted: the sectors from the start sector through the one holding the last byte
  // of the end record's comment. 0 otherwise.
  std::int64_t sectorCount = 0;
};

// Follows the central directory after the walk's last local header to the end record. The
// extent is completed when the records agree with the archive's own offsets; otherwise the
// note tells where following them stopped, or on which field they disagree.
CompletedExtent CompleteExtent(BlockReader& reader, std::int64_t startSector,
                               std::int32_t firstOffset, const WalkTrace& trace);

}  // namespace rozodo::carve
