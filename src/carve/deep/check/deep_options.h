#pragma once
// What the deep pass may do and spend. Every loop of the pass is charged to one of these bounds,
// so a crafted volume (millions of headers that lead nowhere, names repeated a million times,
// a header cut at every sector's end) costs at most what they allow; where one runs out, the
// pass goes on without that work and its report names the bound (DeepLimit).
#include <cstdint>

#include "carve/deep/index/deep_index.h"

namespace rozodo::carve {

struct DeepOptions {
  IndexOptions index{};
  // Members larger than this (compressed or not) are taken as they are and not inflated.
  std::uint64_t largestCheckedMember = std::uint64_t{1} << 31;
  // Members whose sizes are both up to this are checked in one buffer (libdeflate), larger ones
  // streamed.
  std::uint64_t largestWholeBuffer = std::uint64_t{64} << 20;
  // Bounds of the search for a broken member's continuation: places tried per member and in
  // all. Each try reads and inflates at most the member's size.
  int joinTriesPerMember = 2048;
  std::int64_t joinTriesInAll = 200000;
  // Places tried for a fragment that lies wholly inside a member's data (a member of three
  // fragments), per member and in all; each inflates about a cluster, and each further 16 KiB
  // it inflates counts as another place, so that the bound in all holds the bytes inflated to
  // about 2 GiB. On volumes fragmented by real drivers nearly every such member that can be joined
  // is joined within the first few thousand places; more in all only costs time (a 256 MiB volume
  // took minutes at 2^19).
  std::uint64_t middlePlacesPerMember = std::uint64_t{1} << 16;
  std::uint64_t middlePlacesInAll = std::uint64_t{1} << 17;
  // Records looked at as the place where a broken member's data may end, per member and in all.
  int anchorsPerMember = 256;
  std::int64_t anchorsInAll = std::int64_t{1} << 24;
  // Records kept at most as places where broken members may end.
  std::uint64_t mostAnchors = std::uint64_t{1} << 20;
  // Bytes inflated or summed in all, checks and joins together, beyond what checking every
  // member once costs (the volume's size): the same again, and this much more.
  std::uint64_t extraCheckedBytes = std::uint64_t{256} << 20;
  // Members checked in all (a volume of nothing but tiny headers).
  std::uint64_t mostCheckedMembers = std::uint64_t{40} << 20;
  // What the entries may hold in all: entries, members, and bytes of names, extra fields and
  // comments kept for the saved files' directories. Past `entryMemoryBytes` the entries'
  // members wait in a temporary file (where the index's go) until a save or a preview, so
  // these bound that file and the pass's last look over every member's record (24 bytes a
  // member), not what the list holds in memory.
  std::uint64_t mostEntries = 200000;
  std::uint64_t mostMembers = std::uint64_t{1} << 21;
  std::uint64_t mostNameBytes = std::uint64_t{256} << 20;
  std::size_t entryMemoryBytes = std::size_t{32} << 20;
  // Local headers kept as candidates for directory entries found away from their place.
  std::uint64_t mostCandidates = std::uint64_t{4} << 20;
  // Headers cut within their fixed fields that are looked for across the whole volume, and the
  // sector tests that search may make.
  std::uint64_t mostFieldCutHeads = 64;
  std::uint64_t mostFieldCutTests = std::uint64_t{1} << 30;
  bool joinFragments = true;
  // Archives that check out by their structure and that the plain scan did not list are given
  // without inflating their members (kUnchecked): inflating costs more than reading the disk.
  // Off, they are checked during the pass like every other member.
  bool deferWholeChecks = true;
  // Checking threads (the deep pass's own thread among them).
  unsigned threads = 2;
};

}  // namespace rozodo::carve
