#include "carve/deep/placement.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "carve/zip/local_header.h"
#include "core/constants.h"

namespace rozodo::carve {

namespace {

constexpr std::int64_t kSector = core::kSectorBytes;
// Candidates looked at per entry, and following entries that confirm a candidate's shift.
constexpr int kCandidatesPerEntry = 64;
constexpr int kVotingCandidates = 8;
constexpr std::size_t kLookahead = 4;
// Entries followed past a candidate, at most, to see where the run of entries it starts ends.
constexpr std::size_t kLongestRun = 16;

std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  return x ^ (x >> 33);
}

class Walker {
 public:
  Walker(const DeepIndex& index, const LocalStates& states,
         const std::vector<CentralEntry>& entries)
      : index_(index), states_(states), entries_(entries) {}

  // The unclaimed header at `at` that entry `i` names, or none.
  std::uint64_t At(std::uint64_t at, std::size_t i) {
    const std::uint64_t l = index_.locals.FindFrom(at, hint_);
    return Fits(l, i) ? l : kNoLocal;
  }
  // Whether a header of entry `i`'s name stands at `at` that is not entry `i`'s member.
  bool OtherOfName(std::uint64_t at, std::size_t i) {
    const std::uint64_t l = index_.locals.FindFrom(at, hint_);
    if (l >= index_.locals.size()) return false;
    const LocalEntry local = index_.locals[l];
    return local.nameKey == entries_[i].nameKey && !SameMember(local, entries_[i]);
  }
  // Whether a header stands at `at`, inside a sector and so in one fragment with the bytes
  // before it there, that is not entry `i`'s: one that ends in that sector (no fragment's edge
  // can have cut it, and entry `i`'s unclaimed header would have been found), or one whose
  // fixed fields lie in it and disagree with the entry (an edge after them would have cut
  // entry `i`'s own header only in its name).
  bool OtherHeaderInSectorAt(std::uint64_t at, std::size_t i) {
    const std::uint64_t l = index_.locals.FindFrom(at, hint_);
    if (l >= index_.locals.size()) return false;
    const LocalEntry local = index_.locals[l];
    const std::uint64_t inSector = at % static_cast<std::uint64_t>(kSector);
    if (inSector == 0) return false;
    const std::uint64_t room = static_cast<std::uint64_t>(kSector) - inSector;
    if (kLocalHeaderFixedBytes + local.nameLength + local.extraLength <= room) return true;
    return kLocalHeaderFixedBytes <= room && !FieldsAgree(local, entries_[i]);
  }
  // Whether header `l`'s record, as entry `i` sizes it, shows entry `i`'s sums. A header that
  // carries them does (Fits compared them). A streamed one carries none: jars of one build
  // stream members alike in name, time and method, so only the descriptor that the entry's
  // size leads to, with the entry's CRC-32 and sizes, shows it is this member.
  bool Vouches(std::uint64_t l, std::size_t i) {
    const LocalEntry local = index_.locals[l];
    if (!local.Streamed()) return true;
    const CentralEntry& c = entries_[i];
    return index_
        .DescriptorLengthAt(local.DataStart() + c.values.compressedSize, c.Sums(), descriptorHint_)
        .has_value();
  }

  bool Fits(std::uint64_t l, std::size_t i) const {
    return l < index_.locals.size() && !states_.Has(l, LocalStates::kClaimed) &&
           SameMember(index_.locals[l], entries_[i]);
  }

 private:
  const DeepIndex& index_;
  const LocalStates& states_;
  const std::vector<CentralEntry>& entries_;
  std::uint64_t hint_ = 0;
  std::uint64_t descriptorHint_ = 0;
};

std::vector<CentralEntry> LoadEntries(const DirectoryView& d, std::uint64_t count) {
  std::vector<CentralEntry> entries;
  d.Entries(count, entries);
  return entries;
}

std::int64_t Shift(std::uint64_t at, std::uint64_t offset) {
  return static_cast<std::int64_t>(at) - static_cast<std::int64_t>(offset);
}

}  // namespace

bool SameMember(const LocalEntry& local, const CentralEntry& central) {
  return local.nameKey == central.nameKey && FieldsAgree(local, central);
}

bool FieldsAgree(const LocalEntry& local, const CentralEntry& central) {
  const MemberValues& l = local.values;
  const MemberValues& c = central.values;
  if (local.nameLength != central.nameLength || l.method != c.method || l.modTime != c.modTime ||
      l.modDate != c.modDate)
    return false;
  if (((l.flags ^ c.flags) & (kFlagEncrypted | kFlagDataDescriptor)) != 0) return false;
  // A streamed header leaves its sums to the descriptor and the central header; those it does
  // give must agree.
  if (local.Streamed()) {
    return (l.crc == 0 || l.crc == c.crc) &&
           (l.compressedSize == 0 || l.compressedSize == c.compressedSize) &&
           (l.uncompressedSize == 0 || l.uncompressedSize == c.uncompressedSize);
  }
  return l.crc == c.crc && l.compressedSize == c.compressedSize &&
         l.uncompressedSize == c.uncompressedSize;
}

std::uint64_t MemberKey(std::uint64_t nameKey, const MemberValues& v) {
  return Mix(nameKey ^
             Mix((std::uint64_t{v.method} << 32) | (std::uint64_t{v.modTime} << 16) | v.modDate));
}

void Candidates::Gather(const DeepIndex& index, const LocalStates& states, DeepBudget& budget) {
  std::sort(wanted_.begin(), wanted_.end());
  wanted_.erase(std::unique(wanted_.begin(), wanted_.end()), wanted_.end());
  if (wanted_.empty()) return;
  const std::uint64_t n = index.locals.size();
  for (std::uint64_t i = 0; i < n; ++i) {
    if (states.Has(i, LocalStates::kClaimed)) continue;
    const LocalEntry l = index.locals[i];
    const std::uint64_t key = MemberKey(l.nameKey, l.values);
    if (!std::binary_search(wanted_.begin(), wanted_.end(), key)) continue;
    if (!budget.Spend(DeepLimit::kCandidates)) break;
    entries_.push_back({key, l.at, i});
  }
  std::vector<std::uint64_t>().swap(wanted_);
  std::sort(entries_.begin(), entries_.end());
}

std::pair<const Candidates::Entry*, const Candidates::Entry*> Candidates::Of(
    std::uint64_t key) const {
  const auto range = std::equal_range(entries_.begin(), entries_.end(), Entry{key, 0, 0},
                                      [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return {entries_.data() + (range.first - entries_.begin()),
          entries_.data() + (range.second - entries_.begin())};
}

std::vector<std::size_t> OffsetOrder(const std::vector<CentralEntry>& entries) {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto before = [&](std::size_t a, std::size_t b) {
    return entries[a].localOffset < entries[b].localOffset;
  };
  // Most writers list their members in the order they wrote them.
  if (!std::is_sorted(order.begin(), order.end(), before))
    std::stable_sort(order.begin(), order.end(), before);
  return order;
}

Placement PlaceAtRecordedBase(const DeepIndex& index, const DirectoryView& d, std::uint64_t count,
                              const LocalStates& states) {
  Placement p;
  p.local.assign(static_cast<std::size_t>(count), kNoLocal);
  p.ambiguous.assign(static_cast<std::size_t>(count), false);
  const std::optional<std::uint64_t> base = d.RecordedBase();
  if (!base) return p;
  const std::vector<CentralEntry> entries = LoadEntries(d, count);
  Walker walk(index, states, entries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    p.local[i] = walk.At(*base + entries[i].localOffset, i);
    if (p.local[i] != kNoLocal) ++p.atRecordedPlace;
  }
  return p;
}

Placement PlaceDirectory(const DeepIndex& index, const DirectoryView& d, std::uint64_t count,
                         LocalStates& states, const Candidates& candidates, DeepBudget& budget,
                         const Placement& reserved, Evidence evidence) {
  Placement p;
  p.local.assign(static_cast<std::size_t>(count), kNoLocal);
  p.ambiguous.assign(static_cast<std::size_t>(count), false);
  const std::vector<CentralEntry> entries = LoadEntries(d, count);
  Walker walk(index, states, entries);
  const std::optional<std::uint64_t> recorded = d.RecordedBase();
  const bool haveReserved = reserved.local.size() == entries.size();

  // Votes for where offset 0 lies: the recorded base for every entry found there, and the
  // shift each candidate header would give.
  std::map<std::int64_t, int> votes;
  std::vector<bool> inPlace(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint64_t offset = entries[i].localOffset;
    if (haveReserved && reserved.local[i] != kNoLocal) {
      p.local[i] = reserved.local[i];
      p.ambiguous[i] = reserved.ambiguous.size() == entries.size() && reserved.ambiguous[i];
      ++votes[Shift(index.locals[reserved.local[i]].at, offset)];
      inPlace[i] = true;
      continue;
    }
    if (recorded && walk.At(*recorded + offset, i) != kNoLocal) {
      ++votes[static_cast<std::int64_t>(*recorded)];
      inPlace[i] = true;
      continue;
    }
    const auto [first, last] = candidates.Of(MemberKey(entries[i].nameKey, entries[i].values));
    int looked = 0;
    for (const Candidates::Entry* c = first; c != last && looked < kVotingCandidates; ++c) {
      ++looked;
      if (!budget.Spend(DeepLimit::kCandidates)) break;
      // A fragment may lie before the place its offset would give in one piece: the shift is
      // then negative.
      if (walk.Fits(c->local, i)) ++votes[Shift(c->at, offset)];
    }
  }
  std::optional<std::int64_t> shift;
  int best = 0;
  for (const auto& [base, count] : votes) {
    const bool better =
        count > best || (count == best && recorded && base == static_cast<std::int64_t>(*recorded));
    if (better) {
      best = count;
      shift = base;
    }
  }
  if (!shift && recorded) shift = static_cast<std::int64_t>(*recorded);

  const std::vector<std::size_t> order = OffsetOrder(entries);
  auto take = [&](std::size_t i, std::uint64_t l) {
    p.local[i] = l;
    states.Set(l, LocalStates::kClaimed);
  };
  // How many of the entries after the k-th (in offset order) stand where `s` puts them.
  // How many of the entries after the k-th (in offset order) stand where `s` puts them; -1 when
  // one of them finds there a header of its name that is not it: that is another archive's
  // fragment, which holds a member like this one.
  auto confirmed = [&](std::int64_t s, std::size_t k) {
    int n = 0;
    for (std::size_t j = k + 1; j < order.size() && j <= k + kLookahead; ++j) {
      const std::int64_t at = s + static_cast<std::int64_t>(entries[order[j]].localOffset);
      if (at < 0) continue;
      if (const std::uint64_t l = walk.At(static_cast<std::uint64_t>(at), order[j]);
          l != kNoLocal) {
        if (walk.Vouches(l, order[j])) ++n;
      } else if (walk.OtherOfName(static_cast<std::uint64_t>(at), order[j])) {
        return -1;
      }
    }
    return n;
  };
  // Whether the run of entries that `s` puts in place after the k-th ends where another header
  // stands inside a sector: a fragment is whole sectors, so that header lies in the same
  // fragment as the run, which is then another archive's, holding members identical to these
  // (jars of one build share their first members and directory entries, time stamps and all).
  // A header a fragment's edge cut short may stand there with the bytes that follow the edge;
  // it reaches over the sector's end, and what lies before the edge agrees with the entry.
  auto runsIntoOther = [&](std::int64_t s, std::size_t k) {
    for (std::size_t j = k + 1; j < order.size() && j <= k + kLongestRun; ++j) {
      const std::int64_t at = s + static_cast<std::int64_t>(entries[order[j]].localOffset);
      if (at < 0) return false;
      if (walk.At(static_cast<std::uint64_t>(at), order[j]) != kNoLocal) continue;
      return walk.OtherHeaderInSectorAt(static_cast<std::uint64_t>(at), order[j]);
    }
    return false;
  };
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    const std::uint64_t offset = entries[i].localOffset;
    if (p.local[i] != kNoLocal) {
      shift = Shift(index.locals[p.local[i]].at, offset);  // reserved for it already
      continue;
    }
    if (shift) {
      const std::int64_t at = *shift + static_cast<std::int64_t>(offset);
      const std::uint64_t l = at >= 0 ? walk.At(static_cast<std::uint64_t>(at), i) : kNoLocal;
      if (l != kNoLocal) {
        take(i, l);
        continue;
      }
    }
    // A fragment boundary, or a member whose header is lost: the candidates, best first by
    // the entries after it that confirm their shift, then by a shift whole sectors from the
    // one so far (fragments start on cluster boundaries), then by nearness. A candidate is a
    // header where another fragment's shift puts it, or one of the entry's key anywhere.
    struct Choice {
      std::uint64_t local = kNoLocal;
      std::int64_t shift = 0;
      int confirmed = -1;
      bool aligned = false;
      std::uint64_t distance = UINT64_MAX;
    };
    std::vector<Choice> fitting;
    auto consider = [&](std::uint64_t local, std::uint64_t at) {
      const std::int64_t s = Shift(at, offset);
      for (const Choice& c : fitting) {
        if (c.local == local) return;
      }
      Choice choice;
      choice.local = local;
      choice.shift = s;
      choice.aligned = shift && ((s - *shift) % kSector) == 0;
      const std::int64_t expected = shift ? *shift + static_cast<std::int64_t>(offset) : 0;
      choice.distance =
          static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(at) - expected));
      fitting.push_back(choice);
    };
    for (const auto& [s, count] : votes) {
      if (shift && s == *shift) continue;
      const std::int64_t at = s + static_cast<std::int64_t>(offset);
      if (at < 0) continue;
      const std::uint64_t l = walk.At(static_cast<std::uint64_t>(at), i);
      if (l != kNoLocal) consider(l, static_cast<std::uint64_t>(at));
    }
    const auto [first, last] = candidates.Of(MemberKey(entries[i].nameKey, entries[i].values));
    int looked = 0;
    for (const Candidates::Entry* c = first; c != last && looked < kCandidatesPerEntry; ++c) {
      ++looked;
      if (!budget.Spend(DeepLimit::kCandidates)) break;
      if (!walk.Fits(c->local, i)) continue;
      consider(c->local, c->at);
    }
    if (fitting.empty()) continue;
    const int least = evidence == Evidence::kConfirmed ? 1 : 0;
    for (Choice& c : fitting) {
      c.confirmed = runsIntoOther(c.shift, k) ? -1 : confirmed(c.shift, k);
      if (c.confirmed >= 0 && c.confirmed < least) p.unconfirmedLeft = true;
    }
    fitting.erase(std::remove_if(fitting.begin(), fitting.end(),
                                 [least](const Choice& c) { return c.confirmed < least; }),
                  fitting.end());
    if (fitting.empty()) continue;
    auto better = [](const Choice& a, const Choice& b) {
      if (a.confirmed != b.confirmed) return a.confirmed > b.confirmed;
      if (a.aligned != b.aligned) return a.aligned;
      return a.distance < b.distance;
    };
    std::sort(fitting.begin(), fitting.end(), better);
    const Choice& chosen = fitting.front();
    // Another place fits as well by everything but nearness: the choice is a guess.
    p.ambiguous[i] = fitting.size() > 1 && fitting[1].confirmed == chosen.confirmed &&
                     fitting[1].aligned == chosen.aligned && fitting[1].shift != chosen.shift;
    take(i, chosen.local);
    shift = chosen.shift;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (inPlace[i] && p.local[i] != kNoLocal && recorded &&
        index.locals[p.local[i]].at == *recorded + entries[i].localOffset)
      ++p.atRecordedPlace;
  }
  return p;
}

}  // namespace rozodo::carve
