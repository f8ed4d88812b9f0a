/*
 * Keeps one countdown for each limit and lets checks on several threads draw on it. Spend
 * subtracts first and judges by the value before, so two threads cannot both take the last unit.
 * Relaxed ordering is enough because each counter stands alone, with no other data published
 * through it.
 */
#include "carve/deep/check/budget.h"

#include <algorithm>
#include <limits>

namespace rozodo::carve {

namespace {

// Keeps huge options positive: the largest 64-bit value cast directly would become -1, a bound
// with nothing left.
std::int64_t Clamp(std::uint64_t v) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max() / 2));
}

// The enum's values index both arrays, so kDeepLimitCount must grow with any limit added.
std::size_t At(DeepLimit limit) { return static_cast<std::size_t>(limit); }

}  // namespace

std::string_view DeepLimitName(DeepLimit limit) {
  switch (limit) {
    case DeepLimit::kIndexFull:
      return "index_records";
    case DeepLimit::kJoinTries:
      return "join_tries";
    case DeepLimit::kAnchors:
      return "anchors";
    case DeepLimit::kCheckedBytes:
      return "checked_bytes";
    case DeepLimit::kCheckedMembers:
      return "checked_members";
    case DeepLimit::kEntries:
      return "entries";
    case DeepLimit::kCandidates:
      return "candidates";
    case DeepLimit::kFieldCuts:
      return "field_cut_headers";
    case DeepLimit::kMiddlePlaces:
      return "middle_fragments";
  }
  return "";
}

DeepBudget::DeepBudget(const DeepOptions& o, std::uint64_t volumeBytes) {
  // A single unit, so that Left answers true until the bound is spent or marked.
  left_[At(DeepLimit::kIndexFull)] = 1;
  // A negative option counts as zero; cast to unsigned as it is, it would become an enormous
  // bound.
  left_[At(DeepLimit::kJoinTries)] =
      Clamp(static_cast<std::uint64_t>(std::max<std::int64_t>(0, o.joinTriesInAll)));
  left_[At(DeepLimit::kAnchors)] =
      Clamp(static_cast<std::uint64_t>(std::max<std::int64_t>(0, o.anchorsInAll)));
  left_[At(DeepLimit::kCheckedBytes)] = Clamp(2 * volumeBytes + o.extraCheckedBytes);
  left_[At(DeepLimit::kCheckedMembers)] = Clamp(o.mostCheckedMembers);
  left_[At(DeepLimit::kEntries)] = 1;  // entries keep their own counts; this one only marks
  left_[At(DeepLimit::kCandidates)] = Clamp(o.mostCandidates);
  left_[At(DeepLimit::kFieldCuts)] = Clamp(o.mostFieldCutTests);
  left_[At(DeepLimit::kMiddlePlaces)] = Clamp(o.middlePlacesInAll);
}

// The amount is taken off even when it does not fit: with 5 left, asking for 8 fails and leaves
// -3, so a later request for 1 fails too.
bool DeepBudget::Spend(DeepLimit limit, std::uint64_t amount) {
  std::atomic<std::int64_t>& left = left_[At(limit)];
  const std::int64_t before = left.fetch_sub(Clamp(amount), std::memory_order_relaxed);
  if (before >= Clamp(amount)) return true;
  spent_[At(limit)].store(true, std::memory_order_relaxed);
  return false;
}

bool DeepBudget::Left(DeepLimit limit) const {
  return left_[At(limit)].load(std::memory_order_relaxed) > 0;
}

// Zeroing the counter makes Left answer false at once, even if units remained.
void DeepBudget::MarkSpent(DeepLimit limit) {
  left_[At(limit)].store(0, std::memory_order_relaxed);
  spent_[At(limit)].store(true, std::memory_order_relaxed);
}

std::vector<DeepLimit> DeepBudget::Spent() const {
  std::vector<DeepLimit> spent;
  for (std::size_t i = 0; i < kDeepLimitCount; ++i) {
    if (spent_[i].load(std::memory_order_relaxed)) spent.push_back(static_cast<DeepLimit>(i));
  }
  return spent;
}

}  // namespace rozodo::carve
