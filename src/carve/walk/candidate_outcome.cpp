/*
 * Turns outcome values into stable text and keeps the tally of a scan. Listed candidates are
 * counted by the length of the note list, rejected ones by a counter per reason, so the total is
 * derived from both and not stored.
 */
#include "carve/walk/candidate_outcome.h"

#include <numeric>

namespace rozodo::carve {

// The names are what the command line prints and scripts compare: never rename one.
std::string_view RejectReasonName(RejectReason reason) {
  switch (reason) {
    case RejectReason::kInsideListedArchive:
      return "inside_listed_archive";
    case RejectReason::kNoEntryStepped:
      return "no_entry_stepped";
    case RejectReason::kSingleStepNotOnRecord:
      return "single_step_not_on_record";
    case RejectReason::kTooFewSectors:
      return "too_few_sectors";
    case RejectReason::kScanStopped:
      return "scan_stopped";
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  return "unknown";
}

std::string_view CompletionNoteName(CompletionNote note) {
  switch (note) {
    case CompletionNote::kCompleted:
      return "completed";
    case CompletionNote::kNoCentralDirectory:
      return "no_central_directory";
    case CompletionNote::kNoEndRecord:
      return "no_end_record";
    case CompletionNote::kDirectoryOffsetDisagrees:
      return "directory_offset_disagrees";
    case CompletionNote::kDirectorySizeDisagrees:
      return "directory_size_disagrees";
    case CompletionNote::kZip64FieldsMissing:
      return "zip64_fields_missing";
  }
  return "unknown";
}

void CandidateTally::Record(std::int64_t sector, std::int32_t offset,
                            const CandidateOutcome& outcome) {
  std::int32_t entry = -1;
  if (outcome.rejection) {
    ++rejected_[static_cast<std::size_t>(*outcome.rejection)];
  } else {
    // Taken before the push, so the first listed candidate gets index 0 and its note sits at that
    // index.
    entry = static_cast<std::int32_t>(entryNotes_.size());
    entryNotes_.push_back(outcome.completion);
  }
  if (explaining_) candidates_.push_back({sector, offset, entry, outcome});
}

std::int64_t CandidateTally::met() const {
  // Starting from listed() also makes the sum 64-bit: 3 listed with rejections 2, 0, 1, 0, 0 gives
  // 6.
  return std::accumulate(rejected_.begin(), rejected_.end(), listed());
}

}  // namespace rozodo::carve
