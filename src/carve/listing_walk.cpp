/*
 * Takes a signature through the walk, the listing rules and the extent's completion, and lists the
 * archive if it passes. Rejection returns before the list, the archive number or the caller's end
 * bound changes, so successive calls can share that state.
 */
#include "carve/listing_walk.h"

#include <algorithm>

#include "carve/result_list.h"
#include "carve/walk/extent_completion.h"
#include "carve/walk/extent_walk.h"
#include "core/sector_extent.h"

namespace rozodo::carve {

CandidateOutcome WalkLocalHeaders(CarveContext& context, BlockReader& reader,
                                  std::int64_t startSector, std::int32_t firstOffset,
                                  std::int64_t& previousEndSector) {
  const WalkTrace trace = TraceLocalHeaders(reader, startSector, firstOffset);
  if (auto reason = WalkRejection(trace, startSector, previousEndSector)) return {reason};

  core::SectorExtent archive{startSector, trace.sectorCount};
  const CompletedExtent completed = CompleteExtent(reader, startSector, firstOffset, trace);
  if (completed.note == CompletionNote::kCompleted) {
    // Completion can only lengthen the extent: a walk of 10 sectors completed to 12 is listed with
    // 12, while a completion to 9 keeps the 10.
    archive.count = std::max(archive.count, completed.sectorCount);
  }
  core::ScanState& state = context.state;
  AppendResultEntry(context.window, ArchiveDisplayName(state.NextArchiveNumber, archive.count),
                    archive.first, archive.count);
  state.NextArchiveNumber += 1;
  // The next walk given this variable is judged against the end of the archive just listed.
  previousEndSector = archive.last();
  return {std::nullopt, completed.note};
}

CandidateOutcome WalkLocalHeaders(CarveContext& context, std::int64_t startSector,
                                  std::int32_t firstOffset, std::int64_t& previousEndSector) {
  BlockReader reader(context.device, context.state.DriveLetter, context.state.TotalSectors);
  return WalkLocalHeaders(context, reader, startSector, firstOffset, previousEndSector);
}

}  // namespace rozodo::carve
