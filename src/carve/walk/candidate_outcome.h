#pragma once
// What became of each local header signature the scan met: listed as an entry, or rejected for
// a reason; and for a listed one, how completing its extent went. Reasons and notes are values
// with stable names, so front ends and tests can count and compare them; the scan counts every
// outcome and, only when asked, keeps the whole list.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace rozodo::carve {

// Why a signature was not listed. The walk's verdict tests the rules in this order and gives
// the first that holds, so each candidate has exactly one reason.
enum class RejectReason : std::uint8_t {
  kInsideListedArchive,    // starts at or before the last sector of the archive listed last
  kNoEntryStepped,         // no entry length was taken: the chain steps over no entry
  kSingleStepNotOnRecord,  // one entry stepped over, and no ZIP record begins where it ends
  kTooFewSectors,          // the extent is shorter than six sectors
  kScanStopped,            // a Stop came between the search that found it and its walk
};
inline constexpr std::size_t kRejectReasonCount = 5;
std::string_view RejectReasonName(RejectReason reason);

// How completing a listed archive's extent went. Only kCompleted changes the extent; with any
// other note the entry keeps the extent its local headers gave.
enum class CompletionNote : std::uint8_t {
  kCompleted,                 // the extent runs through the end record and its comment
  kNoCentralDirectory,        // no central directory header after the last local header
  kNoEndRecord,               // the central directory leads to no whole end record
  kDirectoryOffsetDisagrees,  // the recorded directory offset is not where the directory is
  kDirectorySizeDisagrees,    // the recorded directory size does not reach the end records
  kZip64FieldsMissing,        // the end record defers to ZIP64 fields that no usable record holds
};
inline constexpr std::size_t kCompletionNoteCount = 6;
std::string_view CompletionNoteName(CompletionNote note);

// The verdict on one signature.
struct CandidateOutcome {
  std::optional<RejectReason> rejection;                   // none: listed
  CompletionNote completion = CompletionNote::kCompleted;  // meaningful for a listed one only

  bool listed() const { return !rejection; }
};

// One signature the scan met.
struct Candidate {
  std::int64_t sector = 0;  // the sector whose window holds it
  std::int32_t offset = 0;  // its first byte within that sector
  std::int32_t entry = -1;  // index k of the entry it became; -1 when rejected
  CandidateOutcome outcome;
};

// What became of the signatures of one scan: counts per outcome, the completion note of each
// entry listed (entry k's at k), and every candidate in the order met when `explaining`. Only
// the explanation grows per candidate; the counts cost an increment.
class CandidateTally {
 public:
  CandidateTally() = default;
  explicit CandidateTally(bool explaining) : explaining_(explaining) {}

  void Record(std::int64_t sector, std::int32_t offset, const CandidateOutcome& outcome);

  std::int64_t listed() const { return static_cast<std::int64_t>(entryNotes_.size()); }
  std::int64_t rejected(RejectReason reason) const {
    return rejected_[static_cast<std::size_t>(reason)];
  }
  std::int64_t met() const;  // every candidate, listed or not
  const std::vector<CompletionNote>& entryNotes() const { return entryNotes_; }
  bool explaining() const { return explaining_; }
  const std::vector<Candidate>& candidates() const { return candidates_; }

 private:
  bool explaining_ = false;
  std::array<std::int64_t, kRejectReasonCount> rejected_{};
  std::vector<CompletionNote> entryNotes_;
  std::vector<Candidate> candidates_;
};

// Every reason and every note, in their enum order, for listing counts.
inline constexpr std::array<RejectReason, kRejectReasonCount> kRejectReasons = {
    RejectReason::kInsideListedArchive, RejectReason::kNoEntryStepped,
    RejectReason::kSingleStepNotOnRecord, RejectReason::kTooFewSectors, RejectReason::kScanStopped};
inline constexpr std::array<CompletionNote, kCompletionNoteCount> kCompletionNotes = {
    CompletionNote::kCompleted,
    CompletionNote::kNoCentralDirectory,
    CompletionNote::kNoEndRecord,
    CompletionNote::kDirectoryOffsetDisagrees,
    CompletionNote::kDirectorySizeDisagrees,
    CompletionNote::kZip64FieldsMissing};

}  // namespace rozodo::carve
