#pragma once
// The continuation of a member whose data break off: the member was cut at a cluster boundary
// and its data go on at the start of another cluster, before or after it on the volume. The
// place is found from where the member's data must end — right before the record that follows
// it — so the distance between cut and continuation is fixed by that record, and only the cut
// is tried, nearest to where the data stopped verifying first. Every cluster boundary is a
// sector boundary, so the cuts tried on sector boundaries cover every cluster size from 512
// bytes to 64 KiB at once. A try counts only when the joined data inflate without error to
// exactly the recorded sizes and CRC-32 (stored data: the CRC-32, combined from the pieces' own).
//
// Where the record that follows is known (a central directory names the next member, and its
// header was found) there is one ending to try. Otherwise every record that nothing whole leads
// to may be it (an Anchor); AnchorIndex gives those whose place fits, nearest first.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "carve/deep/check/budget.h"
#include "carve/deep/check/member.h"
#include "carve/deep/index/column.h"
#include "carve/deep/index/records.h"
#include "carve/read/volume_reader.h"

namespace rozodo::carve {

struct Anchor {
  enum class Kind : std::uint8_t { kLocalHeader, kCentralHeader, kDataDescriptor };
  std::uint64_t at = 0;
  Kind kind = Kind::kLocalHeader;
};

// Where a broken member's data must end and what they must then hold.
struct Ending {
  std::uint64_t dataEnd = 0;
  std::uint64_t recordEnd = 0;  // after the data descriptor, when one follows the data
  MemberSums sums;
  std::size_t anchor = SIZE_MAX;  // the anchor it comes from, if any
};

struct Join {
  // The member's record in pieces: from its header to the cut, then each continuation.
  std::vector<ByteRange> record;
  std::uint64_t dataEnd = 0;
  std::uint64_t recordEnd = 0;
  MemberSums sums;
  std::size_t anchor = SIZE_MAX;
  // The pieces may not be the member's: another way of laying them, of other bytes, matched
  // its sums as well (the one taken is the first in the search's order, the nearest), or so
  // many were tried that one would match by chance at better odds than 1 in 1000.
  bool ambiguous = false;
};

// The ending that a record at `next` makes of `header`'s member with the sums `sums` (from a
// central header): its data end right before `next`, after a data descriptor when it is
// streamed. Nothing when no descriptor carrying the sums stands before `next`.
std::optional<Ending> EndingBefore(VolumeReader& volume, const LocalEntry& header,
                                   const MemberSums& sums, std::uint64_t next);

// A streamed member whose data lie whole after its header but whose data descriptor a cut split:
// the descriptor's first bytes end the fragment, its rest begins the one that holds `next`, the
// record that follows. The data must verify and the descriptor, read across the cut, carry
// `sums`.
std::optional<Join> JoinCutDescriptor(VolumeReader& volume, const LocalEntry& header,
                                      const MemberSums& sums, std::uint64_t next,
                                      DeepBudget& budget);

// Tries the cuts of the broken member against `endings`, the first match wins. Spends
// `triesForMember` and the budget's join tries and checked bytes.
std::optional<Join> FindJoin(VolumeReader& volume, const LocalEntry& header,
                             const MemberFinding& broken, std::span<const Ending> endings,
                             int triesForMember, DeepBudget& budget);

// Where the fragments of one archive may lie: cluster boundaries are `origin` plus whole
// multiples of `step` (the cluster size, as far as the archive's known fragments tell it).
struct ClusterGrid {
  std::uint64_t origin = 0;
  std::uint64_t step = 512;
  bool On(std::uint64_t at) const { return (at >= origin ? at - origin : origin - at) % step == 0; }
};

// A member whose data run over three fragments: its header's fragment ends at a cluster
// boundary before its data do, a whole fragment of data follows somewhere else on the volume,
// and the last fragment ends at the known ending. Only deflated data tell where the middle
// fragment lies (foreign bytes stop inflating within a few KiB, or at the next stored block's
// header): the places on the grid are tried nearest to the first piece's end and to the ending
// first, each by inflating one cluster of it from the first piece's state; the one that goes
// on is followed to where it stops, and the last piece must then complete the member exactly.
// Spends middle places (one per place tried and per further 16 KiB inflated), at most
// `placesForMember` of them, and checked bytes.
// `taken`: bytes other records are known to hold (sorted, disjoint). A cluster holds one file's
// bytes, so no middle fragment begins in or runs into a cluster that holds any of them. (A
// deflated member's data show no records of an archive stored in it.)
// `placesDone`: how many of the places, in their order, an earlier search of the same member
// went through; this one goes on from there, and leaves it where it stopped.
// `mostMiddles`: middle fragments the data may run through. Past the first, a stream of stored
// blocks only: a middle piece is searched on from when it holds a block header where the stream
// said (foreign bytes pass one at odds of 1 in 2^19). Its cuts are not told apart then, since
// stored blocks are copied unchecked: every way through them that puts the bytes after each cut
// where they must be is kept, and the sums of the last piece pick the one that is the member.
std::optional<Join> JoinThroughMiddle(VolumeReader& volume, const LocalEntry& header,
                                      const MemberFinding& broken, const Ending& ending,
                                      const ClusterGrid& grid, std::uint64_t placesForMember,
                                      DeepBudget& budget, std::span<const ByteRange> taken = {},
                                      std::uint64_t* placesDone = nullptr, int mostMiddles = 1);

// Middle fragments of a stream of stored blocks sought at the most.
constexpr int kMostMiddleFragments = 6;

// A stored member whose data run over three fragments, the middle one lying between the other
// two: its CRC-32 fixes what the middle fragment's bytes must sum to for every first cut and
// every middle length, and the places between are slid over with each cluster summed once.
// Spends middle places (one per middle length, and one per 16 sums worked out or places slid),
// at most `share`, and the bytes between the data's start and the ending as checked bytes.
// (The records other archives hold are no bound here: the middle fragment of a stored member
// may itself hold a whole archive.) Only the CRC-32 tells the layouts apart, so the search goes
// on past the first that matches: a second one of other bytes makes the join ambiguous, and so
// do layouts so many that a wrong one would match by chance at better odds than 1 in 1000.
std::optional<Join> JoinStoredThroughMiddle(VolumeReader& volume, const LocalEntry& header,
                                            const Ending& ending, const ClusterGrid& grid,
                                            std::uint64_t share, DeepBudget& budget);

// A stored member whose data run over four fragments, laid on in order as a driver fills the
// holes of a full volume: the first, two middle ones, and the last, each after the one before
// with a gap of whole clusters. Only the CRC-32 tells the layout, so every one is tried: each
// pair of middle lengths, every place of each, against what the first and last pieces need of
// them. The chance that a wrong layout among those tried matches too is counted before any is
// tried; past 1 in 1000 the search gives up: where the member does not lie as laid out here, a
// wrong one that matches would be all that is found. Otherwise a second layout of other bytes
// that matches makes the join ambiguous. At most 256 clusters between the data's start and
// the ending; spends middle places (one per 1024 layouts), at most `share`.
std::optional<Join> JoinStoredThroughTwoMiddles(VolumeReader& volume, const LocalEntry& header,
                                                const Ending& ending, const ClusterGrid& grid,
                                                std::uint64_t share, DeepBudget& budget);

// The records nothing whole leads to, by place, with each's residue modulo the sector size
// kept apart, so that the ones whose distance to a member's contiguous end is whole sectors
// are found without looking at the others.
class AnchorIndex {
 public:
  AnchorIndex() = default;
  // `anchors` in volume order.
  explicit AnchorIndex(std::vector<Anchor> anchors, const Column<DescriptorEntry>& descriptors);

  std::size_t size() const { return anchors_.size(); }
  const Anchor& operator[](std::size_t i) const { return anchors_[i]; }
  // The anchor at exactly `at` of kind `kind`, or size().
  std::size_t Find(std::uint64_t at) const;
  void Take(std::size_t i) { taken_[i] = true; }
  bool Taken(std::size_t i) const { return taken_[i]; }

  // The endings the anchors allow for the broken member, nearest to where its data would end
  // in one piece first, at most `most`; every anchor looked at is charged to the budget.
  std::vector<Ending> EndingsFor(VolumeReader& volume, const LocalEntry& header,
                                 const MemberFinding& broken, int most, DeepBudget& budget) const;

  // Visits the header anchors (local, central) whose place is `residue` modulo the sector size,
  // nearest to `target` first, while `visit(anchor)` returns true.
  template <typename Visit>
  void HeadersNear(std::uint32_t residue, std::uint64_t target, Visit visit) const {
    Nearest(headers_, residue, target,
            [&](const Keyed& k) { return visit(std::size_t{k.anchor}); });
  }
  // The same for descriptor anchors by where the data they close would start in one piece.
  template <typename Visit>
  void DescriptorsFrom(std::uint32_t residue, std::uint64_t target, Visit visit) const {
    Nearest(descriptorsFrom_, residue, target,
            [&](const Keyed& k) { return visit(std::size_t{k.anchor}); });
  }
  // The bytes of a descriptor anchor.
  const DescriptorEntry& DescriptorOf(std::size_t anchor) const {
    return descriptorBytes_[descriptorOf_[anchor]];
  }

 private:
  struct Keyed {
    std::uint32_t residue;
    std::uint64_t at;
    std::uint32_t anchor;
    bool operator<(const Keyed& o) const {
      return residue != o.residue ? residue < o.residue : at < o.at;
    }
  };
  // Hands the anchors of `keyed` with `residue` to `take`, nearest to `target` first, while it
  // returns true.
  template <typename Take>
  static void Nearest(const std::vector<Keyed>& keyed, std::uint32_t residue, std::uint64_t target,
                      Take take) {
    const auto first = std::lower_bound(keyed.begin(), keyed.end(), Keyed{residue, 0, 0});
    const auto last = std::lower_bound(keyed.begin(), keyed.end(), Keyed{residue + 1, 0, 0});
    auto up = std::lower_bound(first, last, Keyed{residue, target, 0});
    auto down = up;
    while (up != last || down != first) {
      const bool goUp = down == first || (up != last && up->at - target <= target - (down - 1)->at);
      const Keyed& k = goUp ? *up++ : *--down;
      if (!take(k)) return;
    }
  }

  std::vector<Anchor> anchors_;
  std::vector<bool> taken_;
  std::vector<DescriptorEntry> descriptorBytes_;  // per anchor of that kind, its bytes
  std::vector<std::uint32_t> descriptorOf_;       // anchor → index into descriptorBytes_
  std::vector<Keyed> headers_;                    // local and central headers, by their own residue
  std::vector<Keyed> descriptorsAt_;              // descriptors by their own residue
  std::vector<Keyed> descriptorsFrom_;  // descriptors by where the data they close would start
};

}  // namespace rozodo::carve
