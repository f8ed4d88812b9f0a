#pragma once
// The walk along an archive's local headers: from a signature found by the scan it steps from
// header to header by each entry's length, fixes how many sectors the archive takes and decides
// whether it is listed; the name it is listed under. Listing it is carve/listing_walk.h's.
#include <cstdint>
#include <optional>
#include <string>

#include "carve/read/block_reader.h"
#include "carve/walk/candidate_outcome.h"

namespace rozodo::carve {

// Where a walk ended. Offsets count from the first byte of the start sector.
struct WalkTrace {
  std::int64_t endOffset =
      0;  // O: the first position without a local header, or the header left with L < 8
  std::int32_t steps = 0;        // N: headers examined, the last position included
  std::int64_t sectorCount = 0;  // E: sectors from the start sector through the one holding O
  std::optional<std::uint32_t> endSignature;     // the 4 bytes at O, when they were read
  std::optional<std::int64_t> lastHeaderOffset;  // Z: the last position that held a local header
};

WalkTrace TraceLocalHeaders(BlockReader& reader, std::int64_t startSector,
                            std::int32_t firstOffset);

// The listing rules: beyond the archive listed last, at least one entry stepped over, a walk of
// a single step ended on a ZIP record signature, at least 6 sectors. The first rule the walk
// breaks, in that order; nothing when it is listed.
std::optional<RejectReason> WalkRejection(const WalkTrace& trace, std::int64_t startSector,
                                          std::int64_t previousEndSector);

// "3KB" for 6 sectors, "1MB" from 2048 sectors on.
std::string SizeText(std::int64_t sectorCount);
// "10000000-(3KB).ZIP"
std::string ArchiveDisplayName(std::int32_t archiveNumber, std::int64_t sectorCount);

}  // namespace rozodo::carve
