#pragma once
// Which local header each entry of a central directory names. The directory's own offsets
// count from the archive's first byte; where the archive lies whole, every header stands at the
// directory's place plus its offset. Where it was cut into fragments, each fragment lies at a
// shift of its own: consecutive members share it, and the walk along the entries in offset
// order keeps the shift it has until a header is not where the shift puts it, then takes the
// candidate (a header of the same name, method, time stamp and sums found elsewhere) that the
// following entries confirm — the one that continues this archive, not one of another archive
// holding an identical member. A header found in the wrong place, or of another archive, is
// never taken: every field the directory records must agree.
#include <cstdint>
#include <optional>
#include <vector>

#include "carve/deep/check/budget.h"
#include "carve/deep/directories.h"
#include "carve/deep/index/deep_index.h"
#include "carve/deep/local_states.h"

namespace rozodo::carve {

inline constexpr std::uint64_t kNoLocal = UINT64_MAX;

// Could `local` be the header that `central` describes?
bool SameMember(const LocalEntry& local, const CentralEntry& central);
// The same by the header's fixed fields alone, its name aside.
bool FieldsAgree(const LocalEntry& local, const CentralEntry& central);

// The fields both headers hold whatever a streamed header leaves to its descriptor: name,
// method, time stamp. Candidates for an entry are the headers with its key.
std::uint64_t MemberKey(std::uint64_t nameKey, const MemberValues& values);

// Headers that directories may name away from their place, by key and then place.
class Candidates {
 public:
  struct Entry {
    std::uint64_t key;
    std::uint64_t at;
    std::uint64_t local;
    bool operator<(const Entry& o) const { return key != o.key ? key < o.key : at < o.at; }
  };
  void Want(std::uint64_t key) { wanted_.push_back(key); }
  // Gathers the headers whose key was wanted (not claimed ones), in one pass over the index,
  // up to the budget's bound.
  void Gather(const DeepIndex& index, const LocalStates& states, DeepBudget& budget);
  std::pair<const Entry*, const Entry*> Of(std::uint64_t key) const;

 private:
  std::vector<std::uint64_t> wanted_;
  std::vector<Entry> entries_;
};

struct Placement {
  std::vector<std::uint64_t> local;  // per entry in directory order: index into locals, or none
  std::vector<bool> ambiguous;
  int atRecordedPlace = 0;  // entries found where the recorded base puts them
  // A candidate was passed over only for want of a following entry that confirms it: a walk
  // that takes any may find more.
  bool unconfirmedLeft = false;
};

// The entries of `directory` (its first `count`) where the recorded base puts them, not
// claiming anything.
Placement PlaceAtRecordedBase(const DeepIndex& index, const DirectoryView& directory,
                              std::uint64_t count, const LocalStates& states);

// The entries' indices in the order of their local headers' offsets (ties in directory order).
std::vector<std::size_t> OffsetOrder(const std::vector<CentralEntry>& entries);

// Which candidates a walk may take away from the shift it has.
enum class Evidence {
  kConfirmed,  // only one that a following entry confirms: it continues this archive
  kAny,        // any that no following entry contradicts
};

// The walk described above; headers taken are claimed in `states`. `reserved`, when it holds
// an entry for each, are the headers this directory has already claimed (where its recorded
// base puts them, or by an earlier walk).
Placement PlaceDirectory(const DeepIndex& index, const DirectoryView& directory,
                         std::uint64_t count, LocalStates& states, const Candidates& candidates,
                         DeepBudget& budget, const Placement& reserved = {},
                         Evidence evidence = Evidence::kAny);

}  // namespace rozodo::carve
