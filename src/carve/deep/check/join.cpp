#include "carve/deep/check/join.h"

#include <zlib.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "carve/deep/check/data_check.h"
#include "carve/deep/check/thread_buffers.h"
#include "core/constants.h"

namespace rozodo::carve {

namespace {

constexpr auto kSector = static_cast<std::uint64_t>(core::kSectorBytes);
// Deflate cuts are tried this many sectors back from where inflate first failed. A stream fed
// with foreign bytes mostly fails within 8 KiB, but it can run on to the end of a stored
// block, up to 64 KiB, and now and then further: 256 KiB covers nearly every case.
constexpr std::uint64_t kDeflateCutsTried = 512;
// The inflate state is kept every this many bytes of the first piece, for the last
// kDeflateCutsTried sectors: a cut is then reached from the state before it, never from the
// member's start again.
constexpr std::uint64_t kCheckpointStride = 8 * kSector;
constexpr std::size_t kCheckpoints = kDeflateCutsTried * kSector / kCheckpointStride;
// A stored block of deflate holds up to 65535 bytes: foreign bytes inside one are not noticed
// before its end.
constexpr std::uint64_t kStoredBlockReach = std::uint64_t{72} * 1024;
// Foreign bytes read on from compressed data fail within this much of the cut.
constexpr std::uint64_t kCompressedReach = std::uint64_t{16} * 1024;
// Bytes inflated in the search for a middle fragment that count as one place tried.
constexpr std::uint64_t kMiddleCharge = std::uint64_t{16} * 1024;
// A stored member joined through a middle fragment: the ending lies at most this far after the
// data's start, all of which is summed once.
constexpr std::uint64_t kStoredMiddleReach = std::uint64_t{4} << 20;
// A stored member joined through two middle fragments: the clusters between the data's start
// and the ending, at the most, and the chance of a wrong layout matching the CRC-32 that is
// let stand (each layout tried matches by chance at odds of 1 in 2^32).
constexpr std::uint64_t kTwoMiddleClusters = 256;
constexpr double kMostChance = 1.0 / 1000;
// A stored block's header: its type byte, then its length and the length's complement.
constexpr std::uint64_t kStoredHeaderBytes = 5;

std::uint64_t AlignUp(std::uint64_t v) { return (v + kSector - 1) / kSector * kSector; }

// The CRC-32 of the volume's bytes [begin, end).
std::uint32_t CrcOf(VolumeReader& volume, std::uint64_t begin, std::uint64_t end) {
  const ByteRange r{begin, end};
  return CrcOfPieces(volume, std::span(&r, 1));
}

bool Matches(const RawInflater& inflater, const MemberSums& sums) {
  return !inflater.failed() && inflater.ended() && inflater.produced() == sums.uncompressedSize &&
         inflater.crc() == sums.crc;
}

// The cut may not lie past the data's recorded end, nor past where they stopped verifying.
std::vector<std::uint64_t> CutsDescending(std::uint64_t start, std::uint64_t breakAt,
                                          std::uint64_t compressedSize, std::uint64_t most) {
  std::vector<std::uint64_t> cuts;
  if (compressedSize == 0) return cuts;
  const std::uint64_t last = std::min(breakAt, start + compressedSize - 1);
  if (last < AlignUp(start)) return cuts;
  for (std::uint64_t b = last / kSector * kSector; b >= AlignUp(start) && cuts.size() < most;
       b -= kSector) {
    cuts.push_back(b);
    if (b < kSector) break;
  }
  return cuts;
}

// The continuation for a cut at `b`: where it resumes, or nothing when it would overlap the
// member's first piece or lie before the volume.
std::optional<std::uint64_t> ResumeFor(const LocalEntry& h, const Ending& e, std::uint64_t b) {
  const std::uint64_t start = h.DataStart();
  const std::uint64_t rest = e.sums.compressedSize - (b - start);
  if (e.dataEnd < rest) return std::nullopt;
  const std::uint64_t c = e.dataEnd - rest;
  if (c == b) return std::nullopt;  // that is the member in one piece, already tried
  const bool overlaps = c < b && e.dataEnd > h.at;
  if (overlaps) return std::nullopt;
  return c;
}

// Whether an ending can close the member at all: its data would not be in one piece, and cut
// and continuation lie whole sectors apart.
bool Fits(const LocalEntry& h, const Ending& e) {
  const std::uint64_t contiguousEnd = h.DataStart() + e.sums.compressedSize;
  if (e.dataEnd == contiguousEnd) return false;
  const std::uint64_t distance =
      e.dataEnd > contiguousEnd ? e.dataEnd - contiguousEnd : contiguousEnd - e.dataEnd;
  return distance % kSector == 0;
}

// The join of a member's record in these pieces, up to `e`.
Join Joined(std::vector<ByteRange> record, const Ending& e) {
  Join j;
  j.record = std::move(record);
  j.dataEnd = e.dataEnd;
  j.recordEnd = e.recordEnd;
  j.sums = e.sums;
  j.anchor = e.anchor;
  return j;
}

// The first piece inflated once, from the data's start to where the stream fails (or as far as
// the longest ending allows), keeping the inflate state every kCheckpointStride bytes for the
// last stretch before the failure. States are copied from here for every cut tried.
class FirstPiece {
 public:
  // `known`: where an earlier check found the stream to fail (0 when it did not tell); no cut
  // lies past it, so the pass goes no further.
  FirstPiece(VolumeReader& volume, const LocalEntry& h, std::uint64_t longest, std::uint64_t known,
             DeepBudget& budget)
      : volume_(volume), start_(h.DataStart()) {
    std::uint64_t limit = std::min(volume.Size(), start_ + longest);
    if (known != 0) limit = std::min(limit, std::max(known, start_));
    std::uint64_t at = start_;
    Keep(at);
    while (at < limit && !running_.failed() && !running_.ended()) {
      const std::uint64_t next = std::min(limit, (at / kCheckpointStride + 1) * kCheckpointStride);
      if (!budget.Spend(DeepLimit::kCheckedBytes, next - at)) break;
      running_.Feed(volume, at, next, UINT64_MAX);
      at = next;
      if (!running_.failed()) Keep(at);
    }
    // Where the data stop being deflate, as far as this pass could tell.
    breakAt_ = running_.failed() || running_.ended() ? start_ + running_.consumed() : at;
  }

  std::uint64_t breakAt() const { return breakAt_; }

  // The state after the bytes up to `cut`; nothing when the first piece fails before it.
  std::unique_ptr<RawInflater> StateAt(std::uint64_t cut) const {
    const auto it = std::find_if(checkpoints_.rbegin(), checkpoints_.rend(),
                                 [cut](const auto& c) { return c.first <= cut; });
    if (it == checkpoints_.rend()) return nullptr;
    auto state = std::make_unique<RawInflater>(*it->second);
    if (it->first < cut && !state->Feed(volume_, it->first, cut, UINT64_MAX)) return nullptr;
    return state;
  }

 private:
  void Keep(std::uint64_t at) {
    if (checkpoints_.size() == kCheckpoints + 1) checkpoints_.pop_front();
    checkpoints_.emplace_back(at, std::make_unique<RawInflater>(running_));
  }

  VolumeReader& volume_;
  std::uint64_t start_;
  RawInflater running_;
  std::deque<std::pair<std::uint64_t, std::unique_ptr<RawInflater>>> checkpoints_;
  std::uint64_t breakAt_ = 0;
};

std::optional<Join> JoinDeflated(VolumeReader& volume, const LocalEntry& h, const MemberFinding& m,
                                 std::span<const Ending> endings, int tries, DeepBudget& budget) {
  std::uint64_t longest = 0;
  for (const Ending& e : endings) longest = std::max(longest, e.sums.compressedSize);
  const FirstPiece first(volume, h, longest, m.breakAt, budget);
  const std::uint64_t breakAt = first.breakAt();
  const std::vector<std::uint64_t> cuts =
      CutsDescending(h.DataStart(), breakAt, longest, kDeflateCutsTried);
  for (const std::uint64_t b : cuts) {
    std::unique_ptr<RawInflater> state;
    for (const Ending& e : endings) {
      if (b - h.DataStart() >= e.sums.compressedSize) continue;
      const auto c = ResumeFor(h, e, b);
      if (!c) continue;
      if (!state && !(state = first.StateAt(b))) break;  // the first piece fails before b
      if (tries-- <= 0 || !budget.Spend(DeepLimit::kJoinTries)) return std::nullopt;
      RawInflater trial(*state);
      const std::uint64_t rest = e.dataEnd - *c;
      if (!budget.Spend(DeepLimit::kCheckedBytes, rest)) return std::nullopt;
      trial.Feed(volume, *c, e.dataEnd, e.sums.uncompressedSize);
      if (Matches(trial, e.sums)) return Joined({{h.at, b}, {*c, e.recordEnd}}, e);
    }
  }
  return std::nullopt;
}

// Stored data: CRC-32 of every prefix up to a sector boundary, and of every suffix from one,
// combined; no byte is read twice for one ending.
std::optional<Join> JoinStored(VolumeReader& volume, const LocalEntry& h, const MemberFinding& m,
                               std::span<const Ending> endings, int tries, DeepBudget& budget) {
  const std::uint64_t start = h.DataStart();
  std::uint64_t longest = 0;
  for (const Ending& e : endings) longest = std::max(longest, e.sums.compressedSize);
  const std::vector<std::uint64_t> allCuts = CutsDescending(start, m.breakAt, longest, UINT64_MAX);
  if (allCuts.empty()) return std::nullopt;
  // Prefix sums, ascending, once for every ending.
  std::vector<std::uint32_t> prefix(allCuts.size());
  {
    if (!budget.Spend(DeepLimit::kCheckedBytes, allCuts.front() - start)) return std::nullopt;
    std::uint32_t crc = 0;
    std::uint64_t at = start;
    for (std::size_t k = allCuts.size(); k-- > 0;) {
      crc = static_cast<std::uint32_t>(
          crc32_combine(crc, CrcOf(volume, at, allCuts[k]), static_cast<z_off_t>(allCuts[k] - at)));
      prefix[k] = crc;
      at = allCuts[k];
    }
  }
  for (const Ending& e : endings) {
    const std::uint64_t size = e.sums.compressedSize;
    if (e.sums.uncompressedSize != size || size == 0) continue;
    if (tries-- <= 0 || !budget.Spend(DeepLimit::kJoinTries)) return std::nullopt;
    // Suffix sums, from the ending back.
    std::uint32_t suffix = 0;
    std::uint64_t from = e.dataEnd;
    for (std::size_t k = 0; k < allCuts.size(); ++k) {
      const std::uint64_t b = allCuts[k];
      if (b - start >= size) continue;
      const auto c = ResumeFor(h, e, b);
      if (!c || *c > from) continue;
      if (!budget.Spend(DeepLimit::kCheckedBytes, from - *c)) return std::nullopt;
      suffix = static_cast<std::uint32_t>(
          crc32_combine(CrcOf(volume, *c, from), suffix, static_cast<z_off_t>(e.dataEnd - from)));
      from = *c;
      const auto whole = static_cast<std::uint32_t>(
          crc32_combine(prefix[k], suffix, static_cast<z_off_t>(e.dataEnd - *c)));
      if (whole == e.sums.crc) return Joined({{h.at, b}, {*c, e.recordEnd}}, e);
    }
  }
  return std::nullopt;
}

// What one member's search for a middle fragment may still spend: a place, and each further
// 16 KiB it inflates, count alike against the member's share and the volume's bound, so that a
// member that cannot be joined this way (its data in four fragments) spends no more than its
// share before the others have had theirs.
class MiddleSpend {
 public:
  MiddleSpend(DeepBudget& budget, std::uint64_t share) : budget_(budget), left_(share) {}
  bool Spend(std::uint64_t amount = 1) {
    if (amount > left_) {
      left_ = 0;
      return false;
    }
    left_ -= amount;
    if (budget_.Spend(DeepLimit::kMiddlePlaces, amount)) return true;
    left_ = 0;
    return false;
  }
  // Whether a spend has failed: nothing more is tried.
  bool Out() const { return left_ == 0; }

 private:
  DeepBudget& budget_;
  std::uint64_t left_;
};

// Whether the volume's bytes [at, at + bytes) may be deflate's coded data: at least one in eight
// has its high bit set. Huffman codes set about half (an eighth is 17 standard deviations off in
// one 512-byte sector, 48 in a 4 KiB cluster); ASCII text and zeros set none.
bool LooksCoded(VolumeReader& volume, std::uint64_t at, std::uint64_t bytes) {
  const core::ByteBuffer read = ReadVolume(volume, at, static_cast<std::size_t>(bytes));
  std::size_t high = 0;
  for (const std::uint8_t b : read) high += b >> 7;
  return !read.empty() && high * 8 >= read.size();
}

// Feeds an inflater cluster by cluster from `from`, keeping its state at every grid boundary for
// the last kDeflateCutsTried sectors, until the stream fails, ends, or `limit` is reached.
struct Followed {
  std::deque<std::pair<std::uint64_t, std::unique_ptr<RawInflater>>> states;  // at boundaries
  std::uint64_t stoppedAt = 0;  // where the stream failed or ended, or `limit`
  bool ended = false;
  bool failed = false;
};

Followed Follow(VolumeReader& volume, const RawInflater& start, std::uint64_t from,
                std::uint64_t limit, const ClusterGrid& grid, std::uint64_t largestOutput,
                MiddleSpend& spend, bool coded) {
  Followed f;
  RawInflater running(start);
  std::uint64_t at = from;
  const std::size_t keep = std::max<std::size_t>(1, kDeflateCutsTried * kSector / grid.step);
  // No state is kept at `from` itself: the middle piece reaches past it.
  while (at < limit) {
    const std::uint64_t next = std::min(limit, at + grid.step);
    // The middle piece ends before a cluster of plain bytes, when it is coded data.
    if (coded && at > from && next - at == grid.step && !LooksCoded(volume, at, grid.step)) break;
    // The first cluster is the place's own try; each further 16 KiB counts as another.
    if ((at - from) / kMiddleCharge != (next - from) / kMiddleCharge && !spend.Spend()) break;
    running.Feed(volume, at, next, largestOutput);
    if (running.failed() || running.ended()) {
      f.failed = running.failed();
      f.ended = running.ended();
      f.stoppedAt = from + (running.consumed() - start.consumed());
      return f;
    }
    at = next;
    if (f.states.size() == keep + 1) f.states.pop_front();
    f.states.emplace_back(at, std::make_unique<RawInflater>(running));
  }
  f.stoppedAt = at;
  return f;
}

// The stored block whose header stands at `at`, when one does: its length, and whether it is
// the stream's last.
struct StoredBlock {
  std::uint64_t length = 0;
  bool last = false;
};
std::optional<StoredBlock> StoredHeaderAt(VolumeReader& volume, std::uint64_t at) {
  const core::ByteBuffer h = ReadVolume(volume, at, kStoredHeaderBytes);
  if (h.size() < kStoredHeaderBytes || (h[0] & 0x06) != 0) return std::nullopt;
  const unsigned length = h[1] | (h[2] << 8);
  const unsigned inverse = h[3] | (h[4] << 8);
  if ((length ^ inverse) != 0xFFFF) return std::nullopt;
  return StoredBlock{length, (h[0] & 0x01) != 0};
}

// The length of the stored block whose header stands at `at`, when one does and it is not the
// stream's last.
std::optional<std::uint64_t> StoredBlockAt(VolumeReader& volume, std::uint64_t at) {
  const std::optional<StoredBlock> block = StoredHeaderAt(volume, at);
  if (!block || block->last) return std::nullopt;
  return block->length;
}

// Where the stream's next block header after `cut` lies, counted from the data's start, when
// every block up to the cut is a stored one (deflate's own way with data it cannot shrink):
// their headers are byte-aligned and give their lengths, so the header can be found without
// inflating. Nothing when a block before the cut is compressed or the stream ends before it.
std::optional<std::uint64_t> StoredHeaderAfter(VolumeReader& volume, std::uint64_t start,
                                               std::uint64_t cut) {
  std::uint64_t at = start;
  for (int blocks = 0; at < cut && blocks < 4096; ++blocks) {
    const std::optional<std::uint64_t> length = StoredBlockAt(volume, at);
    if (!length) return std::nullopt;
    at += kStoredHeaderBytes + *length;
  }
  if (at < cut) return std::nullopt;
  return at - start;
}

// Where the stored blocks' headers lie in a middle piece at `y` that goes on at stream offset
// `used1` (counted from the data's start), the first of them at stream offset `first`: each
// stored block's header gives the next one's place, up to `stoppedAt`. The offsets, the last
// one past `stoppedAt` or where a block that is not a stored one (or the last) begins; it is
// kept, since the header before it gives its place.
std::vector<std::uint64_t> StoredChain(VolumeReader& volume, std::uint64_t y, std::uint64_t used1,
                                       std::uint64_t first, std::uint64_t stoppedAt,
                                       std::uint64_t size) {
  std::vector<std::uint64_t> chain;
  std::uint64_t at = first;
  for (;;) {
    chain.push_back(at);
    const std::uint64_t place = y + (at - used1);
    if (at >= size || place + kStoredHeaderBytes > stoppedAt) break;
    const std::optional<std::uint64_t> length = StoredBlockAt(volume, place);
    if (!length) break;
    at += kStoredHeaderBytes + *length;
  }
  return chain;
}

// Whether a block header the stream could go on with stands at `at` (byte-aligned, as one after
// a stored block is): zlib decodes it alone and stops where the block's data would begin
// (Z_TREES), so foreign bytes are turned down at the cost of a header, not of a cluster.
bool BlockHeaderFits(VolumeReader& volume, std::uint64_t at) {
  CheckBuffers::HeaderDecoder& decoder = *ThisThreadsCheckBuffers().headers;
  if (!decoder.ready) return true;  // no judge: the place is tried in full
  // A dynamic header's code lengths take under 300 bytes.
  core::ByteBuffer bytes = ReadVolume(volume, at, 320);
  if (bytes.size() < 5) return false;
  std::uint8_t out[64];
  z_stream& z = decoder.z;
  inflateReset(&z);
  z.next_in = bytes.data();
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out;
  z.avail_out = sizeof out;
  const int status = inflate(&z, Z_TREES);
  return status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR;
}

// The first byte at or after `from` that a range of `taken` (sorted, disjoint) holds, or
// UINT64_MAX.
std::uint64_t NextTaken(std::span<const ByteRange> taken, std::uint64_t from) {
  const auto it = std::upper_bound(taken.begin(), taken.end(), from,
                                   [](std::uint64_t v, const ByteRange& r) { return v < r.end; });
  if (it == taken.end()) return UINT64_MAX;
  return std::max(it->begin, from);
}

bool AnyTaken(std::span<const ByteRange> taken, std::uint64_t begin, std::uint64_t end) {
  return NextTaken(taken, begin) < end;
}

// Whether the cluster at `at` cannot hold a compressed member's data: it holds plain bytes or
// bytes of another record.
bool NotCoded(VolumeReader& volume, std::span<const ByteRange> taken, std::uint64_t at,
              std::uint64_t step) {
  return AnyTaken(taken, at, at + step) || !LooksCoded(volume, at, step);
}

// A place passed over for lying in a taken cluster costs a lookup: this many of them are
// charged as one place tried.
constexpr std::uint64_t kTakenPerPlace = 64;

// Clusters looked at back from the ending for where the last piece may begin at the most.
constexpr int kLastPieceLooks = 256;

// A place passed over for its bytes costs a read of them: this many are charged as one place.
constexpr std::uint64_t kPlainPerPlace = 8;

// The places on the grid where a middle fragment may begin, in the order worth trying. Drivers
// mostly lay a file's clusters on after one another, so the places between the first piece's end
// and the ending come first (from both ends towards each other); then those beyond either end,
// outwards, alternately.
class Places {
 public:
  Places(const ClusterGrid& grid, std::uint64_t from, std::uint64_t to, std::uint64_t volumeSize)
      : grid_(grid), size_(volumeSize) {
    const std::uint64_t low = Align(std::min(from, to));
    const std::uint64_t high = Align(std::max(from, to));
    inUp_ = low;
    inDown_ = high;
    outDown_ = low;
    outUp_ = high + grid_.step;
  }
  std::optional<std::uint64_t> Next() {
    while (inUp_ < inDown_) {
      const bool up = turn_++ % 2 == 0;
      const std::uint64_t at = up ? inUp_ : inDown_;
      if (up) {
        inUp_ += grid_.step;
      } else {
        inDown_ -= grid_.step;
      }
      return at;
    }
    for (int idle = 0; idle < 2; ++idle) {
      const bool up = turn_++ % 2 == 0;
      if (up && outUp_ + grid_.step <= size_) {
        const std::uint64_t at = outUp_;
        outUp_ += grid_.step;
        return at;
      }
      if (!up && outDown_ >= grid_.step) {
        outDown_ -= grid_.step;
        return outDown_;
      }
    }
    return std::nullopt;
  }

 private:
  std::uint64_t Align(std::uint64_t at) const {
    if (at <= grid_.origin) return grid_.origin - (grid_.origin - at) / grid_.step * grid_.step;
    return grid_.origin + (at - grid_.origin) / grid_.step * grid_.step;
  }
  ClusterGrid grid_;
  std::uint64_t size_;
  std::uint64_t inUp_ = 0;
  std::uint64_t inDown_ = 0;
  std::uint64_t outDown_ = 0;
  std::uint64_t outUp_ = 0;
  std::uint64_t turn_ = 0;
};

// `crc` moved on by `bytes` bytes: what it adds to the CRC-32 of the data it sums followed by
// that many more (times x to the power of 8·`bytes`), in steps a 32-bit length holds. The
// difference of the CRC-32s of two runs of one length moves on alike.
std::uint32_t Shifted(std::uint32_t crc, std::uint64_t bytes) {
  constexpr std::uint64_t kStep = std::uint64_t{1} << 30;
  for (; bytes > kStep; bytes -= kStep)
    crc = static_cast<std::uint32_t>(crc32_combine(crc, 0, static_cast<z_off_t>(kStep)));
  return static_cast<std::uint32_t>(crc32_combine(crc, 0, static_cast<z_off_t>(bytes)));
}

// Another way to the same place in a stream of stored blocks: its pieces, and how the CRC-32 of
// what it put out differs from that of the way it stands beside (both end at one cut with as
// many bytes put out, so they differ by the difference of their sums).
struct Variant {
  std::vector<ByteRange> pieces;
  std::uint32_t delta = 0;
};

// One way the member's data may have run so far: the record's pieces up to a cut on the grid,
// and the inflate state there.
struct Head {
  std::vector<ByteRange> pieces;  // from the header to the first cut, then each middle piece
  std::uint64_t used = 0;         // the data's bytes before the cut
  std::shared_ptr<const RawInflater> state;
  // Where the data's next stored block header lies, counted from the data's start, when every
  // block before the cut is a stored one and no header is split by the cut.
  std::optional<std::uint64_t> nextHeader;
  // Stored blocks are copied unchecked: other cuts and middle pieces that put every byte after
  // the cut where this way does, told apart by the sums only at the end.
  std::vector<Variant> variants;
  std::uint64_t Cut() const { return pieces.back().end; }
  bool Holds(std::uint64_t at) const {
    return std::any_of(pieces.begin(), pieces.end(),
                       [at](const ByteRange& p) { return at >= p.begin && at < p.end; });
  }
  bool Overlaps(std::uint64_t begin, std::uint64_t end) const {
    return std::any_of(pieces.begin(), pieces.end(),
                       [&](const ByteRange& p) { return begin < p.end && p.begin < end; });
  }
  // The first piece that begins after `at`, where a middle piece from `at` must end.
  std::uint64_t NextPieceAfter(std::uint64_t at) const {
    std::uint64_t next = UINT64_MAX;
    for (const ByteRange& p : pieces)
      if (p.begin > at) next = std::min(next, p.begin);
    return next;
  }
};

// A member's data may run through more than one middle fragment (a file laid into the holes of
// a full volume is in as many pieces as it took holes). A middle piece is taken as the way the
// data went, and the next middle piece sought from its end, only when it vouches for itself: it
// holds a stored block's header where the stream said, which foreign bytes pass at odds of 1 in
// 2^19. (Compressed data give no such sign: foreign bytes inflate on for as long as a true piece
// of a few clusters does.)
// Places tried for each middle fragment past the first: the holes of a full volume lie on after
// one another, so the next one is near.
constexpr std::uint64_t kPlacesForDeeperMiddle = 4096;
// Ways kept beside each one at the most.
constexpr std::size_t kMostVariants = 64;
// A last piece judged by its sums instead of inflating it costs a few combinations of CRC-32s:
// this many are charged as one place tried. Last pieces kept summed for one member at the most.
constexpr std::uint64_t kJudgedPerPlace = 16;
constexpr std::size_t kStoredTails = 8;

// The search for the middle pieces of one member whose ending is known.
class MiddleSearch {
 public:
  MiddleSearch(VolumeReader& volume, const LocalEntry& h, const Ending& e, const ClusterGrid& grid,
               MiddleSpend& spend, std::span<const ByteRange> taken, bool storedBlocks,
               std::uint64_t lastFrom, int mostMiddles)
      : volume_(volume),
        h_(h),
        e_(e),
        grid_(grid),
        spend_(spend),
        taken_(taken),
        storedBlocks_(storedBlocks),
        lastFrom_(lastFrom),
        mostMiddles_(mostMiddles) {}

  // Whether a middle piece may begin at `y` by what lies there; `free` is then where it must
  // end at the latest (the first cluster another record holds). Passing a place over is charged
  // too (MiddleSpend::Out tells when that ran out).
  bool Worth(std::uint64_t y, std::uint64_t& free) {
    if (y >= e_.dataEnd && y < e_.recordEnd) return false;
    // The middle piece runs up to the first cluster another record holds at the most.
    const std::uint64_t nextTaken = NextTaken(taken_, y);
    if (nextTaken < y + grid_.step) {
      if (++passed_ % kTakenPerPlace == 0) spend_.Spend();
      return false;
    }
    free = nextTaken == UINT64_MAX ? UINT64_MAX : y + (nextTaken - y) / grid_.step * grid_.step;
    // Data that deflate shrank are Huffman codes, about as many bytes with the high bit set as
    // without; text, zeros and other plain bytes are not such data. (Data it could not shrink
    // may lie in stored blocks as they were, and are not judged so.)
    if (!storedBlocks_ && !LooksCoded(volume_, y, std::min(grid_.step, kMiddleCharge))) {
      if (++passed_ % kPlainPerPlace == 0) spend_.Spend();
      return false;
    }
    return true;
  }

  // Tries a middle piece at `y` after each of `heads`, the last piece up to the ending after it,
  // and, where the middle piece vouches for itself, further middle pieces after it. `explored`:
  // where the middle pieces of this depth put the data's start (y less the bytes before it),
  // for those searched on from already.
  std::optional<Join> Try(std::span<const Head> heads, std::uint64_t y, std::uint64_t free,
                          int depth, std::vector<std::uint64_t>& explored) {
    const std::uint64_t size = e_.sums.compressedSize;
    for (const Head& head : heads) {
      if (!head.state || head.Holds(y)) continue;  // not inside a piece of its own
      if (!spend_.Spend()) return std::nullopt;
      const std::uint64_t used1 = head.used;
      const std::uint64_t rest = size - used1;
      // The stored block the cut fell in ends where its header said: when that is inside the
      // place's first cluster, which is the middle piece's own, a block header must stand
      // there. Further on, the middle piece may end first and the header lie in the last.
      if (head.nextHeader && *head.nextHeader < size &&
          *head.nextHeader - used1 + kStoredHeaderBytes <= grid_.step &&
          !BlockHeaderFits(volume_, y + (*head.nextHeader - used1)))
        continue;
      Followed f = Follow(volume_, *head.state, y,
                          std::min({volume_.Size(), y + rest, free, head.NextPieceAfter(y)}), grid_,
                          e_.sums.uncompressedSize, spend_, !storedBlocks_);
      if (spend_.Out()) return std::nullopt;
      // Failed within the first cluster. (A stream that ended is no sign of a right place: a
      // last stored block read on from foreign bytes ends as well.)
      if (f.stoppedAt - y < grid_.step) continue;
      // Where the stored blocks' headers lie through the middle piece: the one after its end
      // must stand in the last piece where the header before it says, so a try whose last piece
      // has no block header there is judged by that header alone, not by copying a stored
      // block's worth of foreign bytes.
      std::vector<std::uint64_t> chain;
      if (head.nextHeader && *head.nextHeader >= used1)
        chain = StoredChain(volume_, y, used1, *head.nextHeader, f.stoppedAt, size);
      // Whether the last header the middle piece holds begins the stream's last block: a last
      // piece after it is that block's bytes as they are.
      const bool lastBlockInMiddle =
          storedBlocks_ && !chain.empty() &&
          LastBlockAt(y + (chain.back() - used1), chain.back(), f.stoppedAt);
      // The middle piece ends on the grid before where it stopped; the last piece then takes
      // the rest up to the ending.
      for (auto it = f.states.rbegin(); it != f.states.rend(); ++it) {
        const std::uint64_t b2 = it->first;
        // Foreign bytes fail within a stored block's length at the most.
        if (f.stoppedAt - b2 > kStoredBlockReach) break;
        if (b2 <= y || !grid_.On(b2)) continue;
        const std::uint64_t used2 = used1 + (b2 - y);
        if (used2 >= size) continue;
        const std::uint64_t last = size - used2;
        if (e_.dataEnd < last) continue;
        const std::uint64_t x = e_.dataEnd - last;
        if (!grid_.On(x) || x < lastFrom_ || (x < b2 && x + last > y) ||
            head.Overlaps(x, e_.recordEnd))
          continue;
        const auto after = std::lower_bound(chain.begin(), chain.end(), used2);
        const bool headerAfter =
            after != chain.end() && *after < size &&
            (after == chain.begin() || *(after - 1) + kStoredHeaderBytes <= used2);
        if (headerAfter && !BlockHeaderFits(volume_, x + (*after - used2))) continue;
        const RawInflater& state = *it->second;
        // A last piece of stored blocks is judged by its sums; only the way they take is
        // inflated.
        std::optional<LastSums> sums;
        if (storedBlocks_ && headerAfter) {
          sums = TailSums(x, used2, *after);
        } else if (lastBlockInMiddle && after == chain.end() &&
                   chain.back() + kStoredHeaderBytes <= used2) {
          sums = LastBlockSums(x);
        }
        if (spend_.Out()) return std::nullopt;
        if (sums && !Completes(state.crc(), state.produced(), *sums)) {
          const std::uint64_t out = state.produced() - head.state->produced();
          for (const Variant& v : head.variants) {
            if (!Completes(state.crc() ^ Shifted(v.delta, out), state.produced(), *sums)) continue;
            std::vector<ByteRange> record = v.pieces;
            record.push_back({y, b2});
            record.push_back({x, e_.recordEnd});
            if (std::optional<Join> j = Verified(std::move(record))) return j;
            if (spend_.Out()) return std::nullopt;
          }
          // Each way judged counts alike.
          judged_ += 1 + head.variants.size();
          if (judged_ >= kJudgedPerPlace) {
            if (!spend_.Spend(judged_ / kJudgedPerPlace)) return std::nullopt;
            judged_ %= kJudgedPerPlace;
          }
          continue;
        }
        if (!spend_.Spend(1 + last / kMiddleCharge)) return std::nullopt;
        RawInflater trial(state);
        trial.Feed(volume_, x, e_.dataEnd, e_.sums.uncompressedSize);
        if (Matches(trial, e_.sums)) {
          std::vector<ByteRange> record = head.pieces;
          record.push_back({y, b2});
          record.push_back({x, e_.recordEnd});
          return Joined(std::move(record), e_);
        }
      }
      // Whether the piece vouches for itself, and where it then ends at the earliest: past the
      // last block header it holds.
      if (depth >= mostMiddles_ || !f.failed || chain.size() < 2) continue;
      const std::uint64_t key = y - used1;
      if (std::find(explored.begin(), explored.end(), key) != explored.end()) continue;
      explored.push_back(key);
      const std::uint64_t earliest = y + (chain[chain.size() - 2] - used1) + kStoredHeaderBytes;
      const std::vector<Equivalent> equivalents = EquivalentsOf(heads, head, y);
      std::vector<Head> next;
      for (auto& [b2, state] : f.states) {
        if (b2 < earliest || f.stoppedAt - b2 > kStoredBlockReach || !grid_.On(b2)) continue;
        const std::uint64_t used2 = used1 + (b2 - y);
        if (used2 >= size) continue;
        Head n;
        n.pieces = head.pieces;
        n.pieces.push_back({y, b2});
        n.used = used2;
        const std::uint64_t out = state->produced() - head.state->produced();
        n.variants = VariantsAt(head, y, b2, out, equivalents);
        if (!spend_.Spend(1 + n.variants.size() / kJudgedPerPlace)) return std::nullopt;
        n.state = std::move(state);
        const auto after = std::lower_bound(chain.begin(), chain.end(), used2);
        if (after != chain.end() &&
            (after == chain.begin() || *(after - 1) + kStoredHeaderBytes <= used2))
          n.nextHeader = *after;
        next.push_back(std::move(n));
      }
      f.states.clear();  // what the deeper search does not take is not kept through it
      if (next.empty()) continue;
      if (std::optional<Join> j = Deeper(next, depth + 1)) return j;
      if (spend_.Out()) return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  // Whether a middle piece may begin at `y` at all: not inside the record where the last piece
  // must lie, nor in a cluster another record holds.
  bool Possible(std::uint64_t y) const {
    if (y >= e_.dataEnd && y < e_.recordEnd) return false;
    return NextTaken(taken_, y) >= y + grid_.step;
  }

  // Another head whose cut lies `k` bytes after (or before) `head`'s, with the middle piece as
  // far after (before) `y`: up to and after the k bytes between, both put the same bytes out,
  // when no block header lies among those.
  struct Equivalent {
    const Head* head;
    std::uint64_t y;
    std::uint64_t k;
    bool later;
    std::uint32_t swap;  // the difference their k bytes make to the sums
  };
  std::vector<Equivalent> EquivalentsOf(std::span<const Head> heads, const Head& head,
                                        std::uint64_t y) {
    std::vector<Equivalent> found;
    const std::uint64_t b1 = head.Cut();
    for (const Head& other : heads) {
      if (&other == &head || !other.state) continue;
      const std::uint64_t b = other.Cut();
      if (b == b1) continue;
      const bool later = b > b1;
      const std::uint64_t k = later ? b - b1 : b1 - b;
      if (!later && y < k) continue;
      const std::uint64_t y2 = later ? y + k : y - k;
      const std::optional<std::uint64_t> header = later ? head.nextHeader : other.nextHeader;
      if (!header || *header < head.used + (later ? k : 0)) continue;
      if (other.Holds(y2) || !Possible(y2)) continue;
      if (!spend_.Spend()) return found;
      const std::uint32_t swap = later ? CrcOf(volume_, b1, b) ^ CrcOf(volume_, y, y2)
                                       : CrcOf(volume_, b, b1) ^ CrcOf(volume_, y2, y);
      found.push_back({&other, y2, k, later, swap});
    }
    return found;
  }

  // The ways beside a middle piece [y, b2) after `head` that put out `out` bytes: those beside
  // `head` itself, and those through each equivalent head and its own.
  std::vector<Variant> VariantsAt(const Head& head, std::uint64_t y, std::uint64_t b2,
                                  std::uint64_t out, std::span<const Equivalent> equivalents) {
    std::vector<Variant> variants;
    const auto add = [&](std::vector<ByteRange> pieces, std::uint64_t from, std::uint64_t to,
                         std::uint32_t delta) {
      if (variants.size() >= kMostVariants) return;
      pieces.push_back({from, to});
      variants.push_back({std::move(pieces), delta});
    };
    for (const Variant& v : head.variants) add(v.pieces, y, b2, Shifted(v.delta, out));
    for (const Equivalent& q : equivalents) {
      if (q.y >= b2 || q.head->Overlaps(q.y, b2)) continue;
      // Bytes put out after the equivalent's cut, and after the k bytes that differ.
      const std::uint64_t outAfterCut = q.later ? out - q.k : out + q.k;
      const std::uint32_t swap = Shifted(q.swap, q.later ? out - q.k : out);
      add(q.head->pieces, q.y, b2, swap);
      for (const Variant& v : q.head->variants)
        add(v.pieces, q.y, b2, swap ^ Shifted(v.delta, outAfterCut));
    }
    return variants;
  }

  // A way the sums took, inflated whole from the data's start: the join when it is the member.
  std::optional<Join> Verified(std::vector<ByteRange> record) {
    const std::uint64_t size = e_.sums.compressedSize;
    if (!spend_.Spend(1 + size / kMiddleCharge)) return std::nullopt;
    std::vector<ByteRange> data = record;
    data.front().begin = h_.DataStart();
    data.back().end = e_.dataEnd;
    const InflateOutcome o = InflatePieces(volume_, data, e_.sums.uncompressedSize);
    if (o.failed || !o.ended || o.consumed != size || o.produced != e_.sums.uncompressedSize ||
        o.crc != e_.sums.crc)
      return std::nullopt;
    return Joined(std::move(record), e_);
  }

  // The next middle piece after `heads`, sought from the furthest of their cuts.
  std::optional<Join> Deeper(std::span<const Head> heads, int depth) {
    std::uint64_t from = 0;
    for (const Head& head : heads) from = std::max(from, head.Cut());
    Places places(grid_, from, e_.dataEnd, volume_.Size());
    std::vector<std::uint64_t> explored;
    for (std::uint64_t tried = 0; tried < kPlacesForDeeperMiddle; ++tried) {
      const std::optional<std::uint64_t> y = places.Next();
      if (!y) break;
      std::uint64_t free = UINT64_MAX;
      if (!Worth(*y, free)) {
        if (spend_.Out()) return std::nullopt;
        continue;
      }
      if (std::optional<Join> j = Try(heads, *y, free, depth, explored)) return j;
      if (spend_.Out()) return std::nullopt;
    }
    return std::nullopt;
  }

  // The last piece of a stream of stored blocks, laid up to the ending: its blocks' headers lie
  // where the stream says, from the first one in it on, so what it adds to the output is the
  // same for every place it may begin but for the bytes before that header.
  struct StoredTail {
    std::uint64_t header = 0;  // the data's offset of the first header in the last piece
    bool usable = false;       // the blocks from there are stored ones, the last ending the data
    std::uint64_t output = 0;  // what the blocks from `header` on put out, and its CRC-32
    std::uint32_t crc = 0;
    // CRC-32 of the bytes from each place on the grid the last piece may begin at up to the
    // header, nearest the header first.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> leads;
  };

  // The sums of the last piece whose first header is at data offset `header`, worked out once
  // and charged as a try of inflating it; nothing when its blocks are not all stored ones.
  const StoredTail* TailFor(std::uint64_t header) {
    for (const StoredTail& t : tails_)
      if (t.header == header) return t.usable ? &t : nullptr;
    // A wrong middle piece gives a header of its own: a few are kept, the rest tried in full.
    if (tails_.size() >= kStoredTails) return nullptr;
    const std::uint64_t size = e_.sums.compressedSize;
    StoredTail& t = tails_.emplace_back();
    t.header = header;
    if (e_.dataEnd < size || header >= size || !spend_.Spend(1 + (size - header) / kMiddleCharge))
      return nullptr;
    const std::uint64_t base = e_.dataEnd - size;  // where the data would start laid whole
    std::uint64_t at = header;
    for (int blocks = 0; blocks < 4096; ++blocks) {
      const std::optional<StoredBlock> block = StoredHeaderAt(volume_, base + at);
      if (!block) return nullptr;
      const std::uint64_t length = block->length;
      const std::uint64_t from = at + kStoredHeaderBytes;
      if (from + length > size) return nullptr;
      t.crc = static_cast<std::uint32_t>(crc32_combine(
          t.crc, CrcOf(volume_, base + from, base + from + length), static_cast<z_off_t>(length)));
      t.output += length;
      at = from + length;
      if (block->last) break;
    }
    if (at != size) return nullptr;
    // A stored block holds at most 65535 bytes: the last piece begins no further before it.
    std::uint64_t x = base + header;
    while (!grid_.On(x)) --x;
    std::uint32_t crc = 0;
    for (std::uint64_t end = base + header; x + 65535 + kStoredHeaderBytes >= base + header;) {
      crc = static_cast<std::uint32_t>(
          crc32_combine(CrcOf(volume_, x, end), crc, static_cast<z_off_t>(base + header - end)));
      t.leads.emplace_back(x, crc);
      if (x < base + grid_.step) break;
      end = x;
      x -= grid_.step;
    }
    t.usable = true;
    return &t;
  }

  // What a last piece from `x` puts out, and its CRC-32.
  struct LastSums {
    std::uint64_t output = 0;
    std::uint32_t crc = 0;
  };

  // The last piece at `x`, the data's offset `used` there, whose first header is at data offset
  // `header`; nothing when its sums cannot tell.
  std::optional<LastSums> TailSums(std::uint64_t x, std::uint64_t used, std::uint64_t header) {
    const StoredTail* t = TailFor(header);
    if (!t) return std::nullopt;
    const auto lead =
        std::find_if(t->leads.begin(), t->leads.end(), [x](const auto& l) { return l.first == x; });
    if (lead == t->leads.end()) return std::nullopt;
    const std::uint64_t before = header - used;
    return LastSums{before + t->output,
                    static_cast<std::uint32_t>(
                        crc32_combine(lead->second, t->crc, static_cast<z_off_t>(t->output)))};
  }

  // Whether the header at `place`, data offset `header`, wholly before `stoppedAt`, begins the
  // stream's last block, a stored one that ends with the data.
  bool LastBlockAt(std::uint64_t place, std::uint64_t header, std::uint64_t stoppedAt) {
    if (place + kStoredHeaderBytes > stoppedAt) return false;
    const std::optional<StoredBlock> block = StoredHeaderAt(volume_, place);
    return block && block->last &&
           header + kStoredHeaderBytes + block->length == e_.sums.compressedSize;
  }

  // A last piece from `x` inside the last block: its bytes as they are, summed once.
  std::optional<LastSums> LastBlockSums(std::uint64_t x) {
    for (const auto& [at, crc] : lastBlocks_)
      if (at == x) return LastSums{e_.dataEnd - x, crc};
    if (!spend_.Spend(1 + (e_.dataEnd - x) / kMiddleCharge)) return std::nullopt;
    const std::uint32_t crc = CrcOf(volume_, x, e_.dataEnd);
    if (lastBlocks_.size() < kStoredTails * 8) lastBlocks_.emplace_back(x, crc);
    return LastSums{e_.dataEnd - x, crc};
  }

  // Whether a way that put out `produced` bytes summing to `crc` is completed by `last`.
  bool Completes(std::uint32_t crc, std::uint64_t produced, const LastSums& last) const {
    return produced + last.output == e_.sums.uncompressedSize &&
           static_cast<std::uint32_t>(
               crc32_combine(crc, last.crc, static_cast<z_off_t>(last.output))) == e_.sums.crc;
  }

  VolumeReader& volume_;
  const LocalEntry& h_;
  const Ending& e_;
  const ClusterGrid& grid_;
  MiddleSpend& spend_;
  std::span<const ByteRange> taken_;
  bool storedBlocks_;
  std::uint64_t lastFrom_;
  int mostMiddles_;
  std::uint64_t passed_ = 0;
  std::vector<StoredTail> tails_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> lastBlocks_;
  std::uint64_t judged_ = 0;
};

}  // namespace

std::optional<Join> JoinThroughMiddle(VolumeReader& volume, const LocalEntry& h,
                                      const MemberFinding& m, const Ending& e,
                                      const ClusterGrid& grid, std::uint64_t placesForMember,
                                      DeepBudget& budget, std::span<const ByteRange> taken,
                                      std::uint64_t* placesDone, int mostMiddles) {
  if (h.values.method != kMethodDeflated || (h.values.flags & kFlagEncrypted) != 0)
    return std::nullopt;
  const std::uint64_t start = h.DataStart();
  const std::uint64_t size = e.sums.compressedSize;
  if (size == 0) return std::nullopt;
  const FirstPiece first(volume, h, size, m.breakAt, budget);
  // Data that deflate could not shrink lie in stored blocks, which inflate copies unchecked:
  // the stream fails only at the next block's header, up to 64 KiB past the cut, so every
  // cut of that stretch is as likely. Elsewhere foreign bytes mostly fail within a few KiB.
  const bool storedBlocks = e.sums.uncompressedSize <= size + size / 64;
  const std::uint64_t reach = storedBlocks ? kStoredBlockReach : kCompressedReach;
  // The cuts on the grid within `reach` before `end`, nearest first.
  const auto cutsBefore = [&](std::uint64_t end) {
    std::vector<std::uint64_t> found;
    for (const std::uint64_t b : CutsDescending(start, end, size, kDeflateCutsTried)) {
      if (end - b > reach) break;
      if (grid.On(b)) found.push_back(b);
    }
    return found;
  };
  // The cut lies before where the first piece stopped inflating.
  std::vector<std::uint64_t> cuts = cutsBefore(first.breakAt());
  // Middle places are sought from here on either side.
  std::uint64_t placesFrom = cuts.empty() ? 0 : cuts.front();
  if (!storedBlocks && !cuts.empty()) {
    // Up to the cut the first piece holds the member's coded data: no cut lies after a cluster
    // of plain bytes or one another record holds. (That cluster is mostly the first after the
    // cut.)
    std::uint64_t at = cuts.back();
    if (at >= start + grid.step) at -= grid.step;
    const std::uint64_t looked = at;
    for (; at + grid.step <= cuts.front(); at += grid.step) {
      if (NotCoded(volume, taken, at, grid.step)) {
        cuts.erase(
            std::remove_if(cuts.begin(), cuts.end(), [&](std::uint64_t b) { return b > at; }),
            cuts.end());
        break;
      }
    }
    // Such a cluster may also stand further back: once a window's worth has been put out,
    // Huffman codes can decode foreign bytes a long way without an error (zeros, and some
    // text), so inflate may have failed far past the cut. The cut may then lie before the first
    // such cluster as well. (Where the member's own data hold it, a long run deflated to a few
    // bytes, the cuts before the failure stay.)
    const std::uint64_t lowest =
        std::max(start, first.breakAt() - std::min(first.breakAt(), kDeflateCutsTried * kSector));
    // The first cluster on the grid from `lowest` on.
    at = looked - (looked - std::min(looked, lowest)) / grid.step * grid.step;
    for (; at + grid.step <= looked; at += grid.step) {
      if (NotCoded(volume, taken, at, grid.step)) {
        std::vector<std::uint64_t> before = cutsBefore(at);
        if (!before.empty()) placesFrom = before.front();
        before.insert(before.begin(), cuts.begin(), cuts.end());
        cuts = std::move(before);
        break;
      }
    }
  }
  // Likewise the last piece holds the member's coded data from its start to the ending: it
  // begins after the last cluster of plain bytes or of another record before the ending.
  std::uint64_t lastFrom = 0;
  if (!storedBlocks && e.dataEnd > grid.step) {
    std::uint64_t at = e.dataEnd - grid.step;
    while (!grid.On(at)) --at;  // the last cluster wholly before the one the ending is in
    for (int looked = 0; at >= start && looked < kLastPieceLooks; ++looked, at -= grid.step) {
      if (NotCoded(volume, taken, at, grid.step)) {
        lastFrom = at + grid.step;
        break;
      }
      if (at < grid.step) break;
    }
  }
  if (cuts.empty()) return std::nullopt;
  // Each cut, with the state there and, when the first piece is stored blocks, where the block
  // it falls in ends: a place can be judged there by the next block's header without inflating.
  std::vector<Head> heads;
  for (const std::uint64_t b1 : cuts) {
    Head head;
    head.pieces = {{h.at, b1}};
    head.used = b1 - start;
    head.state = first.StateAt(b1);
    if (storedBlocks) head.nextHeader = StoredHeaderAfter(volume, start, b1);
    heads.push_back(std::move(head));
  }
  MiddleSpend spend(budget, placesForMember);
  MiddleSearch search(volume, h, e, grid, spend, taken, storedBlocks, lastFrom, mostMiddles);
  Places places(grid, placesFrom, e.dataEnd, volume.Size());
  std::vector<std::uint64_t> explored;
  // Places an earlier search went through are passed over without a look; the one it stopped
  // in is tried again, whole.
  std::uint64_t counted = 0;
  const std::uint64_t done = placesDone ? *placesDone : 0;
  while (const std::optional<std::uint64_t> y = places.Next()) {
    if (++counted <= done) continue;
    if (placesDone) *placesDone = counted - 1;
    // Not inside the first piece. Read on past its end, the first piece's last stored block
    // runs over whatever follows it, so the cuts may span a block's length: a place among them
    // is tried with the cuts before it.
    if (*y >= h.at && *y <= cuts.back()) continue;
    std::uint64_t free = UINT64_MAX;
    if (!search.Worth(*y, free)) {
      if (spend.Out()) return std::nullopt;
      continue;
    }
    if (std::optional<Join> j = search.Try(heads, *y, free, 1, explored)) return j;
    if (spend.Out()) return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// The CRC-32 polynomial makes x^(8·(2^32 - 1)) one: shifting by 2^32 - 1 - n bytes undoes a
// shift by n.
std::uint32_t Unshifted(std::uint32_t crc, std::uint64_t bytes) {
  return Shifted(crc, (std::uint64_t{1} << 32) - 1 - bytes % ((std::uint64_t{1} << 32) - 1));
}

// Whether two ways through the volume give the same bytes (both as long): two layouts that
// only differ where the clusters they swap hold the same bytes (zeros, mostly) are one member.
bool SameBytes(VolumeReader& volume, std::span<const ByteRange> a, std::span<const ByteRange> b) {
  constexpr std::size_t kStretch = std::size_t{64} * 1024;
  core::ByteBuffer x(kStretch);
  core::ByteBuffer y(kStretch);
  std::size_t i = 0;
  std::size_t j = 0;
  std::uint64_t atA = a.empty() ? 0 : a[0].begin;
  std::uint64_t atB = b.empty() ? 0 : b[0].begin;
  for (;;) {
    while (i < a.size() && atA >= a[i].end) atA = ++i < a.size() ? a[i].begin : 0;
    while (j < b.size() && atB >= b[j].end) atB = ++j < b.size() ? b[j].begin : 0;
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    const auto n = static_cast<std::size_t>(
        std::min({std::uint64_t{kStretch}, a[i].end - atA, b[j].end - atB}));
    if (volume.ReadAt(atA, std::span(x).first(n)) != n ||
        volume.ReadAt(atB, std::span(y).first(n)) != n ||
        !std::equal(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), y.begin()))
      return false;
    atA += n;
    atB += n;
  }
}

// The layouts a CRC-32 search found to match, the first kept: a second of other bytes makes
// the join ambiguous, and the search need go no further.
class CrcMatches {
 public:
  explicit CrcMatches(VolumeReader& volume) : volume_(volume) {}
  // Takes the layout `data` (the member's data) with its record; true once it is ambiguous.
  bool Add(std::vector<ByteRange> data, std::vector<ByteRange> record, const Ending& e) {
    if (!found_) {
      found_ = Joined(std::move(record), e);
      data_ = std::move(data);
      return false;
    }
    if (!SameBytes(volume_, data_, data)) found_->ambiguous = true;
    return found_->ambiguous;
  }
  std::optional<Join> Found() { return std::move(found_); }

 private:
  VolumeReader& volume_;
  std::optional<Join> found_;
  std::vector<ByteRange> data_;
};

// Whether the member's data are its bytes as they are: stored, not encrypted, and as long as
// they were.
bool BytesAsTheyAre(const LocalEntry& h, const Ending& e) {
  return h.values.method == kMethodStored && (h.values.flags & kFlagEncrypted) == 0 &&
         e.sums.uncompressedSize == e.sums.compressedSize;
}

}  // namespace

std::optional<Join> JoinStoredThroughMiddle(VolumeReader& volume, const LocalEntry& h,
                                            const Ending& e, const ClusterGrid& grid,
                                            std::uint64_t share, DeepBudget& budget) {
  const std::uint64_t start = h.DataStart();
  const std::uint64_t size = e.sums.compressedSize;
  const std::uint64_t step = grid.step;
  if (!BytesAsTheyAre(h, e) || size < 2 * step || e.dataEnd <= start + size ||
      e.dataEnd - start > kStoredMiddleReach)
    return std::nullopt;
  MiddleSpend spend(budget, share);
  CrcMatches matches(volume);
  // Each layout that fits matches the CRC-32 by chance at odds of 1 in 2^32. Where the member
  // does not lie as laid out here (a fourth fragment), a wrong one that matches is all there is
  // to find: past kMostChance for all of them together, the one found is told as ambiguous.
  double layouts = 0;  // counted below, before any is tried
  const auto found = [&] {
    std::optional<Join> j = matches.Found();
    if (j && layouts / 4294967296.0 > kMostChance) j->ambiguous = true;
    return j;
  };
  // Sums of each grid cluster between the data's start and the ending, read once.
  std::uint64_t lo = start;
  while (!grid.On(lo)) ++lo;
  const std::uint64_t hi = e.dataEnd;
  if (!budget.Spend(DeepLimit::kCheckedBytes, hi - start)) return std::nullopt;
  std::vector<std::uint32_t> clusters;
  for (std::uint64_t at = lo; at + step <= hi; at += step) {
    clusters.push_back(CrcOf(volume, at, at + step));
  }
  // The first piece's sums at every cut on the grid, the last piece's from every place.
  struct Cut {
    std::uint64_t at;
    std::uint32_t crc;
  };
  std::vector<Cut> cuts;  // first piece [start, at)
  {
    std::uint32_t crc = CrcOf(volume, start, lo);
    for (std::uint64_t at = lo, i = 0; at < start + size && i < clusters.size(); at += step, ++i) {
      if (at > start) cuts.push_back({at, crc});
      crc = static_cast<std::uint32_t>(crc32_combine(crc, clusters[i], static_cast<z_off_t>(step)));
    }
  }
  // Sums of [x, dataEnd) for each last piece's start x on the grid.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> lasts;  // (length, crc), shortest first
  {
    std::uint64_t x = hi;
    while (!grid.On(x) && x > lo) --x;  // the last grid boundary before the ending
    std::uint32_t crc = CrcOf(volume, x, hi);
    for (;;) {
      if (hi - x >= size) break;
      if (hi - x > 0) lasts.emplace_back(hi - x, crc);
      if (x < lo + step) break;
      x -= step;
      const std::size_t i = static_cast<std::size_t>((x - lo) / step);
      crc = static_cast<std::uint32_t>(
          crc32_combine(clusters[i], crc, static_cast<z_off_t>(hi - x - step)));
    }
  }
  // The last piece that a cut and a middle length leave to make up the data's size, if one is
  // on the grid.
  const auto lastFor = [&](const Cut& c,
                           std::uint64_t m) -> const std::pair<std::uint64_t, std::uint32_t>* {
    const std::uint64_t first = c.at - start;
    if (first + m >= size) return nullptr;
    const std::uint64_t last = size - first - m;
    const auto l = std::lower_bound(lasts.begin(), lasts.end(), std::pair{last, std::uint32_t{0}});
    return l != lasts.end() && l->first == last ? &*l : nullptr;
  };
  // The layouts that fit: each middle length, cut and last piece that add up to the data's
  // size, with every place of the middle between the two.
  for (std::uint64_t m = step; m < size && m / step <= clusters.size(); m += step) {
    for (const Cut& c : cuts) {
      const auto* l = lastFor(c, m);
      if (l == nullptr || hi - l->first < c.at + m) continue;
      const std::uint64_t places = (hi - l->first - m - c.at) / step + 1;
      layouts += static_cast<double>(places);
    }
  }
  // For each middle length: the sum each (cut, last piece) pair needs of it, then every place
  // of that length slid along the clusters between.
  struct Need {
    std::uint32_t crc;
    std::size_t cut;
    std::uint64_t last;
  };
  const auto byCrc = [](const Need& a, const Need& b) { return a.crc < b.crc; };
  std::vector<Need> needs;
  for (std::uint64_t m = step; m < size; m += step) {
    const std::size_t span = static_cast<std::size_t>(m / step);
    if (span > clusters.size()) break;
    // One place tried for every 16 sums worked out or windows slid, about the cost of
    // inflating a cluster.
    if (!spend.Spend(1 + (cuts.size() + clusters.size()) / 16)) return found();
    needs.clear();
    for (std::size_t c = 0; c < cuts.size(); ++c) {
      const auto* l = lastFor(cuts[c], m);
      if (l == nullptr) continue;
      const std::uint64_t last = l->first;
      const std::uint32_t q = e.sums.crc ^ l->second ^ Shifted(cuts[c].crc, m + last);
      needs.push_back({Unshifted(q, last), c, last});
    }
    if (needs.empty()) continue;
    std::sort(needs.begin(), needs.end(), byCrc);
    std::uint32_t window = 0;
    for (std::size_t i = 0; i < span; ++i)
      window = static_cast<std::uint32_t>(
          crc32_combine(window, clusters[i], static_cast<z_off_t>(step)));
    for (std::size_t i = 0;; ++i) {
      const std::uint64_t y = lo + i * step;
      for (auto n = std::lower_bound(needs.begin(), needs.end(), Need{window, 0, 0}, byCrc);
           n != needs.end() && n->crc == window; ++n) {
        const std::uint64_t b1 = cuts[n->cut].at;
        const std::uint64_t x = hi - n->last;
        // The middle lies between the first piece and the last, touching neither.
        if (y < b1 || y + m > x) continue;
        std::vector<ByteRange> data = {{start, b1}, {y, y + m}, {x, hi}};
        if (CrcOfPieces(volume, data) != e.sums.crc) continue;
        if (matches.Add(std::move(data), {{h.at, b1}, {y, y + m}, {x, e.recordEnd}}, e))
          return found();
      }
      if (i + span >= clusters.size()) break;
      window = static_cast<std::uint32_t>(
          crc32_combine(window, clusters[i + span], static_cast<z_off_t>(step)) ^
          Shifted(clusters[i], m));
    }
  }
  return found();
}

std::optional<Join> JoinStoredThroughTwoMiddles(VolumeReader& volume, const LocalEntry& h,
                                                const Ending& e, const ClusterGrid& grid,
                                                std::uint64_t share, DeepBudget& budget) {
  const std::uint64_t start = h.DataStart();
  const std::uint64_t size = e.sums.compressedSize;
  const std::uint64_t step = grid.step;
  if (!BytesAsTheyAre(h, e) || size < 3 * step || e.dataEnd < start + size + 3 * step)
    return std::nullopt;
  // The pieces lie on the grid, so the bytes between them, all the gaps together, are whole
  // clusters: at least one before each middle piece and one before the last.
  const std::uint64_t gaps = e.dataEnd - start - size;
  if (gaps % step != 0) return std::nullopt;
  std::uint64_t lo = start;
  while (!grid.On(lo)) ++lo;
  const std::uint64_t hi = e.dataEnd;
  const std::uint64_t count = (hi - lo) / step;  // whole clusters between
  if (count > kTwoMiddleClusters) return std::nullopt;
  const auto n = static_cast<std::size_t>(count);
  const auto gapClusters = static_cast<std::size_t>(gaps / step);
  const auto most = static_cast<std::size_t>(size / step);  // middle clusters at the most
  const std::size_t firstCut = start == lo ? 1 : 0;
  // The layouts that fit: the gaps shared out three ways, a cluster each at the least, for
  // every middle length, split of it and first cut. Each matches the CRC-32 by chance at odds
  // of 1 in 2^32; where one of them would at better odds than kMostChance, none is taken.
  const double shares =
      static_cast<double>(gapClusters - 1) * static_cast<double>(gapClusters - 2) / 2;
  double layouts = 0;
  for (std::size_t k = 2; k <= most && firstCut + k + gapClusters <= n; ++k)
    layouts += shares * static_cast<double>(k - 1) *
               static_cast<double>(n - k - gapClusters - firstCut + 1);
  if (layouts / 4294967296.0 > kMostChance) return std::nullopt;
  MiddleSpend spend(budget, share);
  if (!spend.Spend(1 + count) || !budget.Spend(DeepLimit::kCheckedBytes, hi - start))
    return std::nullopt;
  CrcMatches matches(volume);
  // windows[k][i]: the sum of clusters [i, i + k).
  std::vector<std::uint32_t> cluster(n);
  for (std::size_t i = 0; i < n; ++i)
    cluster[i] = CrcOf(volume, lo + i * step, lo + (i + 1) * step);
  std::vector<std::vector<std::uint32_t>> windows(std::min(most, n) + 1);
  for (std::size_t k = 1; k < windows.size(); ++k) {
    windows[k].resize(n - k + 1);
    for (std::size_t i = 0; i + k <= n; ++i)
      windows[k][i] =
          static_cast<std::uint32_t>(crc32_combine(windows[k - 1].empty() ? 0 : windows[k - 1][i],
                                                   cluster[i + k - 1], static_cast<z_off_t>(step)));
  }
  // The first piece [start, lo + i·step) and the last [lo + i·step, hi), by the cluster that
  // ends or begins them.
  std::vector<std::uint32_t> first(n + 1);
  first[0] = CrcOf(volume, start, lo);
  for (std::size_t i = 1; i <= n; ++i)
    first[i] = static_cast<std::uint32_t>(
        crc32_combine(first[i - 1], cluster[i - 1], static_cast<z_off_t>(step)));
  std::vector<std::uint32_t> last(n + 1);
  last[n] = CrcOf(volume, lo + n * step, hi);
  for (std::size_t i = n; i-- > 0;)
    last[i] = static_cast<std::uint32_t>(
        crc32_combine(cluster[i], last[i + 1], static_cast<z_off_t>(hi - lo - (i + 1) * step)));
  // For k middle clusters in all, the first piece ending at cluster c makes the last begin at
  // cluster c + k + gapClusters; what the two middle pieces must then sum to, put together.
  struct Need {
    std::uint32_t crc;
    std::size_t cut;
    bool operator<(const Need& o) const { return crc != o.crc ? crc < o.crc : cut < o.cut; }
  };
  std::vector<Need> needs;
  for (std::size_t k = 2; k <= most && k + gapClusters <= n; ++k) {
    needs.clear();
    for (std::size_t c = firstCut; c + k + gapClusters <= n; ++c) {
      const std::size_t x = c + k + gapClusters;
      const std::uint64_t tail = hi - (lo + x * step);
      const std::uint64_t lead = lo + c * step - start;
      if (lead + k * step + tail != size || tail == 0) continue;
      const std::uint32_t q = e.sums.crc ^ last[x] ^ Shifted(first[c], k * step + tail);
      needs.push_back({Unshifted(q, tail), c});
    }
    if (needs.empty()) continue;
    std::sort(needs.begin(), needs.end());
    for (std::size_t k1 = 1; k1 < k; ++k1) {
      const std::size_t k2 = k - k1;
      // One place tried for every 1024 layouts looked up, about the cost of inflating a cluster.
      if (!spend.Spend(1 + n * n / 2048)) return matches.Found();
      for (std::size_t a1 = 1; a1 + k1 < n; ++a1) {
        const std::uint32_t head = Shifted(windows[k1][a1], k2 * step);
        for (std::size_t a2 = a1 + k1 + 1; a2 + k2 < n; ++a2) {
          // The cuts that leave a gap before the first middle piece and after the second.
          const std::size_t lowest =
              a2 + k2 + 1 > k + gapClusters ? a2 + k2 + 1 - k - gapClusters : 0;
          if (lowest + 1 > a1) continue;
          const std::uint32_t want = head ^ windows[k2][a2];
          for (auto it = std::lower_bound(needs.begin(), needs.end(), Need{want, 0});
               it != needs.end() && it->crc == want; ++it) {
            if (it->cut < lowest || it->cut >= a1) continue;
            const std::uint64_t b1 = lo + it->cut * step;
            const std::uint64_t y1 = lo + a1 * step;
            const std::uint64_t y2 = lo + a2 * step;
            const std::uint64_t x = lo + (it->cut + k + gapClusters) * step;
            std::vector<ByteRange> data = {
                {start, b1}, {y1, y1 + k1 * step}, {y2, y2 + k2 * step}, {x, hi}};
            if (CrcOfPieces(volume, data) != e.sums.crc) continue;
            std::vector<ByteRange> record = {{h.at, b1}, data[1], data[2], {x, e.recordEnd}};
            if (matches.Add(std::move(data), std::move(record), e)) return matches.Found();
          }
        }
      }
    }
  }
  return matches.Found();
}

std::optional<Ending> EndingBefore(VolumeReader& volume, const LocalEntry& header,
                                   const MemberSums& sums, std::uint64_t next) {
  Ending e{next, next, sums, SIZE_MAX};
  if (!header.Streamed()) return e;
  // The descriptor's four forms, longest first: with signature and 8-byte sizes down to
  // without signature and 4-byte ones.
  for (const std::uint64_t length : {kZip64DataDescriptorBytes, kZip64DataDescriptorBytes - 4,
                                     kDataDescriptorBytes, kDataDescriptorBytes - 4}) {
    if (next < length) continue;
    const auto found = DescriptorLength(volume, next - length, sums);
    if (found && *found == length) {
      e.dataEnd = next - length;
      return e;
    }
  }
  return std::nullopt;
}

std::optional<Join> JoinCutDescriptor(VolumeReader& volume, const LocalEntry& h,
                                      const MemberSums& sums, std::uint64_t next,
                                      DeepBudget& budget) {
  if (!h.Streamed()) return std::nullopt;
  const std::uint64_t dataEnd = h.DataStart() + sums.compressedSize;
  const std::uint64_t cut = AlignUp(dataEnd);
  if (dataEnd < h.DataStart() || next <= cut || !budget.Spend(DeepLimit::kJoinTries))
    return std::nullopt;
  for (const std::uint64_t length : {kZip64DataDescriptorBytes, kZip64DataDescriptorBytes - 4,
                                     kDataDescriptorBytes, kDataDescriptorBytes - 4}) {
    const std::uint64_t kept = cut - dataEnd;
    if (kept >= length || next < length - kept) continue;
    const std::uint64_t resume = next - (length - kept);
    if (resume % kSector != 0) continue;
    core::ByteBuffer bytes = ReadVolume(volume, dataEnd, static_cast<std::size_t>(kept));
    const core::ByteBuffer rest =
        ReadVolume(volume, resume, static_cast<std::size_t>(length - kept));
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    const std::optional<std::size_t> found = DataDescriptorLength(bytes, sums);
    if (!found || *found != length) continue;
    // The data themselves, whole before the cut.
    if (!budget.Spend(DeepLimit::kCheckedBytes, sums.compressedSize)) return std::nullopt;
    const ByteRange data{h.DataStart(), dataEnd};
    bool good = false;
    if (h.values.method == kMethodStored) {
      good = CrcOfPieces(volume, std::span(&data, 1)) == sums.crc;
    } else if (h.values.method == kMethodDeflated) {
      const InflateOutcome out = InflatePieces(volume, std::span(&data, 1), sums.uncompressedSize);
      good = out.ended && out.consumed == sums.compressedSize &&
             out.produced == sums.uncompressedSize && out.crc == sums.crc;
    }
    if (!good) return std::nullopt;
    Join j;
    j.record = {{h.at, cut}, {resume, next}};
    j.dataEnd = dataEnd;
    j.recordEnd = next;
    j.sums = sums;
    return j;
  }
  return std::nullopt;
}

std::optional<Join> FindJoin(VolumeReader& volume, const LocalEntry& header,
                             const MemberFinding& broken, std::span<const Ending> endings,
                             int triesForMember, DeepBudget& budget) {
  const MemberValues& v = header.values;
  if ((v.flags & kFlagEncrypted) != 0) return std::nullopt;
  std::vector<Ending> fitting;
  for (const Ending& e : endings) {
    if (Fits(header, e)) fitting.push_back(e);
  }
  if (fitting.empty()) return std::nullopt;
  if (v.method == kMethodDeflated)
    return JoinDeflated(volume, header, broken, fitting, triesForMember, budget);
  if (v.method == kMethodStored)
    return JoinStored(volume, header, broken, fitting, triesForMember, budget);
  return std::nullopt;
}

AnchorIndex::AnchorIndex(std::vector<Anchor> anchors, const Column<DescriptorEntry>& descriptors)
    : anchors_(std::move(anchors)), taken_(anchors_.size(), false) {
  descriptorOf_.assign(anchors_.size(), UINT32_MAX);
  std::uint64_t next = 0;  // descriptors are in volume order, as the anchors are
  for (std::size_t i = 0; i < anchors_.size(); ++i) {
    const Anchor& a = anchors_[i];
    const auto index = static_cast<std::uint32_t>(i);
    if (a.kind != Anchor::Kind::kDataDescriptor) {
      headers_.push_back({static_cast<std::uint32_t>(a.at % kSector), a.at, index});
      continue;
    }
    while (next < descriptors.size() && descriptors[next].at < a.at) ++next;
    if (next == descriptors.size() || descriptors[next].at != a.at) continue;
    descriptorOf_[i] = static_cast<std::uint32_t>(descriptorBytes_.size());
    descriptorBytes_.push_back(descriptors[next]);
    descriptorsAt_.push_back({static_cast<std::uint32_t>(a.at % kSector), a.at, index});
    for (const bool zip64 : {false, true}) {
      if (const auto sums = DescriptorSums(descriptorBytes_.back(), zip64)) {
        const std::uint64_t from = a.at - std::min(a.at, sums->compressedSize);
        descriptorsFrom_.push_back({static_cast<std::uint32_t>(from % kSector), a.at, index});
      }
    }
  }
  std::sort(headers_.begin(), headers_.end());
  std::sort(descriptorsAt_.begin(), descriptorsAt_.end());
  std::sort(descriptorsFrom_.begin(), descriptorsFrom_.end());
}

std::size_t AnchorIndex::Find(std::uint64_t at) const {
  const auto it = std::lower_bound(anchors_.begin(), anchors_.end(), at,
                                   [](const Anchor& a, std::uint64_t v) { return a.at < v; });
  return it != anchors_.end() && it->at == at ? static_cast<std::size_t>(it - anchors_.begin())
                                              : anchors_.size();
}

std::vector<Ending> AnchorIndex::EndingsFor(VolumeReader& volume, const LocalEntry& header,
                                            const MemberFinding& broken, int most,
                                            DeepBudget& budget) const {
  std::vector<Ending> endings;
  const std::uint64_t start = header.DataStart();
  int looked = 0;
  auto consider = [&](const Keyed& k, auto&& ending) {
    if (looked++ >= most * 4 || !budget.Spend(DeepLimit::kAnchors)) return false;
    if (taken_[k.anchor] || k.at == header.at) return true;
    if (std::optional<Ending> e = ending(k)) {
      e->anchor = k.anchor;
      if (Fits(header, *e)) endings.push_back(*e);
    }
    return static_cast<int>(endings.size()) < most;
  };
  if (!header.Streamed()) {
    // The data end right before a header, and the sums are the header's own.
    const std::uint64_t contiguousEnd = start + broken.sums.compressedSize;
    Nearest(headers_, static_cast<std::uint32_t>(contiguousEnd % kSector), contiguousEnd,
            [&](const Keyed& k) {
              return consider(k, [&](const Keyed& a) {
                return std::optional<Ending>(Ending{a.at, a.at, broken.sums, SIZE_MAX});
              });
            });
    return endings;
  }
  if (broken.sumsKnown) {
    // A central header gave the sums: the descriptor that closes the data must carry them.
    const std::uint64_t contiguousEnd = start + broken.sums.compressedSize;
    Nearest(descriptorsAt_, static_cast<std::uint32_t>(contiguousEnd % kSector), contiguousEnd,
            [&](const Keyed& k) {
              return consider(k, [&](const Keyed& a) -> std::optional<Ending> {
                const DescriptorEntry& d = descriptorBytes_[descriptorOf_[a.anchor]];
                const auto length =
                    DataDescriptorLength(core::ByteView(d.bytes, d.available), broken.sums);
                if (!length) return std::nullopt;
                return Ending{a.at, a.at + *length, broken.sums, SIZE_MAX};
              });
            });
    return endings;
  }
  // Nothing gave the sums: each descriptor names its own, and so where the data it closes
  // would start in one piece.
  Nearest(descriptorsFrom_, static_cast<std::uint32_t>(start % kSector), header.at,
          [&](const Keyed& k) {
            return consider(k, [&](const Keyed& a) -> std::optional<Ending> {
              const DescriptorEntry& d = descriptorBytes_[descriptorOf_[a.anchor]];
              for (const bool zip64 : {false, true}) {
                const auto sums = DescriptorSums(d, zip64);
                if (!sums) continue;
                if (((a.at - std::min(a.at, sums->compressedSize)) % kSector) != start % kSector)
                  continue;
                if ((zip64 || sums->compressedSize < kValueInZip64) &&
                    start + sums->compressedSize > start) {
                  return Ending{a.at,
                                a.at + (zip64 ? kZip64DataDescriptorBytes : kDataDescriptorBytes),
                                *sums, SIZE_MAX};
                }
              }
              return std::nullopt;
            });
          });
  (void)volume;
  return endings;
}

}  // namespace rozodo::carve
