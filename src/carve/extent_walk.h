#pragma once
// The walk along an archive's local headers: from a signature found by the scan it steps from
// header to header by each entry's length, fixes how many sectors the archive takes, decides
// whether it is listed, and lists it.
#include <cstdint>
#include <optional>
#include <string>

#include "carve/block_reader.h"
#include "carve/candidate_outcome.h"
#include "carve/context.h"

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
