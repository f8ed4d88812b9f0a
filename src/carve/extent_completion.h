#pragma once
// Completes an accepted archive's extent: the local headers end where the central directory
// begins, but the archive goes on through its central directory and end record. Following
// those records, and checking them against the archive's own offsets, gives the true end.
#include <cstdint>
#include <optional>

#include "carve/block_reader.h"
#include "carve/extent_walk.h"

namespace rozodo::carve {

// The sector count from the start sector through the sector holding the last byte of the
// archive's end record and comment, when the central directory after the walk's last local
// header leads to an end record whose offsets agree with the archive; nothing otherwise.
std::optional<std::int64_t> CompletedSectorCount(BlockReader& reader, std::int64_t startSector,
                                                 std::int32_t firstOffset, const WalkTrace& trace);

}  // namespace rozodo::carve
