#pragma once
// The deep pass's bounds as it spends them (DeepOptions gives the amounts). Checks run on
// several threads, so the counters are atomic; a bound once spent stays spent, and the report
// names it.
#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "carve/deep/check/deep_options.h"

namespace rozodo::carve {

enum class DeepLimit {
  kIndexFull,       // more records on the volume than the index keeps
  kJoinTries,       // continuations tried for broken members
  kAnchors,         // places looked at where a broken member may end
  kCheckedBytes,    // bytes inflated or summed
  kCheckedMembers,  // members checked
  kEntries,         // entries, members and names kept
  kCandidates,      // headers kept as candidates for directory entries away from their place
  kFieldCuts,       // headers cut within their fixed fields, looked for across the volume
  kMiddlePlaces,    // places tried for a fragment in the middle of a member's data
};
inline constexpr std::size_t kDeepLimitCount = 9;

// "join_tries", … : the names the front ends show.
std::string_view DeepLimitName(DeepLimit limit);

class DeepBudget {
 public:
  DeepBudget(const DeepOptions& options, std::uint64_t volumeBytes);

  // Takes `amount` of the bound; false (and the bound is marked spent) when not that much is left.
  bool Spend(DeepLimit limit, std::uint64_t amount = 1);
  // Whether anything of the bound is left.
  bool Left(DeepLimit limit) const;
  void MarkSpent(DeepLimit limit);
  std::vector<DeepLimit> Spent() const;

 private:
  std::array<std::atomic<std::int64_t>, kDeepLimitCount> left_{};
  std::array<std::atomic<bool>, kDeepLimitCount> spent_{};
};

}  // namespace rozodo::carve
