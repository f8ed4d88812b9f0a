/*
 * Matches directory entries to local headers in three steps. Headers that agree with an entry vote
 * for the archive's base, entries are then looked up at that base plus their offset, and those
 * still unmatched take the nearest agreeing header. Headers in the claimed set take no part in any
 * step.
 */
#include "carve/deep/directory_map.h"

namespace rozodo::carve {

bool SameMember(const LocalRecord& local, const CentralRecord& central) {
  if (local.method != central.method || local.name != central.name) return false;
  // A streamed header leaves its sums to the descriptor and the central header.
  if (local.Streamed()) return true;
  // With sums present all three must agree, so a same-named file with other content does not
  // match.
  return local.crc == central.crc && local.compressedSize == central.compressedSize &&
         local.uncompressedSize == central.uncompressedSize;
}

DirectoryMap MapDirectory(const Directory& directory,
                          const std::map<std::uint64_t, LocalRecord>& locals,
                          const LocalsByName& byName, const std::set<std::uint64_t>& claimed) {
  DirectoryMap map;
  map.local.resize(directory.entries.size());
  const std::optional<std::uint64_t> recorded = directory.RecordedBase();

  // Votes for the base: each matching header says where offset 0 would lie.
  std::map<std::uint64_t, int> votes;
  for (const CentralRecord& entry : directory.entries) {
    const auto named = byName.find(entry.name);
    if (named == byName.end()) continue;
    for (const std::uint64_t at : named->second) {
      // A header before the entry's offset would put the base below zero, and the unsigned
      // subtraction would wrap. Otherwise a header at 5000 for offset 904 votes for base 4096.
      if (at < entry.localOffset || claimed.count(at) != 0) continue;
      if (SameMember(locals.at(at), entry)) ++votes[at - entry.localOffset];
    }
  }
  int best = 0;
  for (const auto& [base, count] : votes) {
    // Bases come in ascending order, so a tie keeps the lowest unless the recorded base is among
    // the tied ones: with two votes each for 0 and 4096, a recorded 4096 wins.
    const bool better = count > best || (count == best && map.base && recorded == base);
    if (better) {
      best = count;
      map.base = base;
    }
  }
  if (!map.base) map.base = recorded;

  std::set<std::uint64_t> used;
  for (std::size_t i = 0; i < directory.entries.size(); ++i) {
    const CentralRecord& entry = directory.entries[i];
    if (!map.base) break;
    const std::uint64_t expected = *map.base + entry.localOffset;
    const auto it = locals.find(expected);
    if (it != locals.end() && claimed.count(expected) == 0 && SameMember(it->second, entry)) {
      map.local[i] = expected;
      used.insert(expected);
      ++map.exact;
    }
  }
  // The rest by name and sums, nearest to where the directory puts them.
  for (std::size_t i = 0; i < directory.entries.size(); ++i) {
    if (map.local[i]) continue;
    const CentralRecord& entry = directory.entries[i];
    const auto named = byName.find(entry.name);
    if (named == byName.end()) continue;
    // Without a base the distance is counted from 0, so the lowest matching header wins.
    const std::uint64_t expected = map.base ? *map.base + entry.localOffset : 0;
    std::optional<std::uint64_t> nearest;
    for (const std::uint64_t at : named->second) {
      // Skipping used headers gives entries with equal names and sums different headers in this
      // pass.
      if (claimed.count(at) != 0 || used.count(at) != 0 || !SameMember(locals.at(at), entry))
        continue;
      const std::uint64_t distance = at > expected ? at - expected : expected - at;
      const std::uint64_t best =
          !nearest ? UINT64_MAX : (*nearest > expected ? *nearest - expected : expected - *nearest);
      if (distance < best) nearest = at;
    }
    if (nearest) {
      map.local[i] = nearest;
      used.insert(*nearest);
    }
  }
  return map;
}

}  // namespace rozodo::carve
