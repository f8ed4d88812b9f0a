#include "carve/deep/join.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "carve/deep/data_check.h"
#include "carve/deep/records.h"
#include "core/constants.h"

namespace rozodo::carve {

namespace {

constexpr auto kSector = static_cast<std::uint64_t>(core::kSectorBytes);
// Deflate cuts are tried this many sectors back from where inflate first failed. A stream fed
// with foreign bytes mostly fails within 8 KiB, but it can run on to the end of a stored
// block, up to 64 KiB, and now and then further: 256 KiB covers nearly every case.
constexpr std::size_t kDeflateCutsTried = 512;
// Inflate states kept at once (each holds a 32 KiB window).
constexpr std::size_t kCutsPerPass = 64;

std::uint64_t AlignUp(std::uint64_t v) { return (v + kSector - 1) / kSector * kSector; }

// What an anchor makes of the member's end: where the data stop, the sums they must have, and
// where the record ends.
struct Ending {
  std::uint64_t dataEnd = 0;
  std::uint64_t recordEnd = 0;
  MemberSums sums;
};

std::optional<Ending> EndingAt(VolumeReader& volume, const MemberFinding& m, const Anchor& a) {
  const bool streamed = m.header.Streamed();
  if (streamed != (a.kind == Anchor::Kind::kDataDescriptor)) return std::nullopt;
  Ending e{a.at, a.at, m.sums};
  if (!streamed) return e;
  if (m.sumsKnown) {
    const auto length = DescriptorLength(volume, a.at, m.sums);
    if (!length) return std::nullopt;
    e.recordEnd = a.at + *length;
    return e;
  }
  for (const bool zip64 : {false, true}) {
    if (auto sums = ReadDescriptor(volume, a.at, zip64)) {
      e.sums = *sums;
      e.recordEnd = a.at + (zip64 ? kZip64DataDescriptorBytes : kDataDescriptorBytes);
      if ((zip64 || sums->compressedSize < kValueInZip64) &&
          m.header.DataStart() + sums->compressedSize > m.header.DataStart())
        return e;
    }
  }
  return std::nullopt;
}

bool Matches(const RawInflater& inflater, const MemberSums& sums) {
  return !inflater.failed() && inflater.ended() && inflater.produced() == sums.uncompressedSize &&
         inflater.crc() == sums.crc;
}

// The cut may not lie past the data's recorded end, nor past where they stopped verifying.
std::vector<std::uint64_t> CutsDescending(const MemberFinding& m, std::uint64_t compressedSize,
                                          std::size_t most) {
  const std::uint64_t start = m.header.DataStart();
  const std::uint64_t last = std::min(m.breakAt, start + compressedSize - 1);
  std::vector<std::uint64_t> cuts;
  if (compressedSize == 0 || last < AlignUp(start)) return cuts;
  for (std::uint64_t b = last / kSector * kSector; b >= AlignUp(start) && cuts.size() < most;
       b -= kSector) {
    cuts.push_back(b);
    if (b < kSector) break;
  }
  return cuts;
}

// The continuation for a cut at `b`: where it resumes, or nothing when it would overlap the
// member's first piece or lie before the volume.
std::optional<std::uint64_t> ResumeFor(const MemberFinding& m, const Ending& e, std::uint64_t b) {
  const std::uint64_t start = m.header.DataStart();
  const std::uint64_t rest = e.sums.compressedSize - (b - start);
  if (e.dataEnd < rest) return std::nullopt;
  const std::uint64_t c = e.dataEnd - rest;
  if (c == b) return std::nullopt;  // that is the member in one piece, already tried
  const bool overlaps = c < b && e.dataEnd > m.header.at;
  if (overlaps) return std::nullopt;
  return c;
}

std::optional<Join> JoinDeflated(VolumeReader& volume, const MemberFinding& m,
                                 std::span<const Anchor> anchors, const std::vector<bool>& taken,
                                 int tries, JoinBudget& budget) {
  std::vector<std::pair<std::size_t, Ending>> endings;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    if (taken[i] || anchors[i].at == m.header.at) continue;
    auto e = EndingAt(volume, m, anchors[i]);
    if (!e) continue;
    const std::uint64_t contiguousEnd = m.header.DataStart() + e->sums.compressedSize;
    // Cut and continuation lie on sector boundaries: their distance is whole sectors.
    if (e->dataEnd == contiguousEnd || (e->dataEnd - contiguousEnd) % kSector != 0) continue;
    endings.emplace_back(i, *e);
  }
  if (endings.empty()) return std::nullopt;

  // The cuts, nearest to the failure first, a window at a time: one pass over the first piece
  // keeps the inflate state at each cut of the window.
  std::uint64_t longest = 0;
  for (const auto& [i, e] : endings) longest = std::max(longest, e.sums.compressedSize);
  const std::vector<std::uint64_t> cuts = CutsDescending(m, longest, kDeflateCutsTried);
  for (std::size_t from = 0; from < cuts.size(); from += kCutsPerPass) {
    const std::size_t to = std::min(cuts.size(), from + kCutsPerPass);
    std::vector<std::unique_ptr<RawInflater>> states(to - from);
    RawInflater running;
    std::uint64_t at = m.header.DataStart();
    for (std::size_t k = to; k-- > from;) {
      if (!running.Feed(volume, at, cuts[k], UINT64_MAX)) break;
      at = cuts[k];
      states[k - from] = std::make_unique<RawInflater>(running);
    }
    for (std::size_t k = from; k < to; ++k) {
      if (!states[k - from]) continue;  // the first piece failed before this cut
      const std::uint64_t b = cuts[k];
      for (const auto& [i, e] : endings) {
        if (b - m.header.DataStart() >= e.sums.compressedSize) continue;
        const auto c = ResumeFor(m, e, b);
        if (!c) continue;
        if (tries-- <= 0 || budget.left-- <= 0) return std::nullopt;
        RawInflater trial(*states[k - from]);
        trial.Feed(volume, *c, e.dataEnd, e.sums.uncompressedSize);
        if (Matches(trial, e.sums)) return Join{b, *c, e.dataEnd, e.recordEnd, e.sums, i};
      }
    }
  }
  return std::nullopt;
}

// Stored data: CRC-32 of every prefix up to a sector boundary, and of every suffix from one,
// combined; no byte is read twice for one anchor.
std::optional<Join> JoinStored(VolumeReader& volume, const MemberFinding& m,
                               std::span<const Anchor> anchors, const std::vector<bool>& taken,
                               int tries, JoinBudget& budget) {
  const std::uint64_t start = m.header.DataStart();
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    if (taken[i] || anchors[i].at == m.header.at) continue;
    const auto e = EndingAt(volume, m, anchors[i]);
    if (!e) continue;
    const std::uint64_t size = e->sums.compressedSize;
    const std::uint64_t contiguousEnd = start + size;
    if (e->sums.uncompressedSize != size || e->dataEnd == contiguousEnd ||
        (e->dataEnd - contiguousEnd) % kSector != 0 || size == 0) {
      continue;
    }
    const std::vector<std::uint64_t> cuts = CutsDescending(m, size, SIZE_MAX);
    if (cuts.empty()) continue;
    if (tries-- <= 0 || budget.left-- <= 0) return std::nullopt;
    // Prefix sums, ascending.
    std::vector<std::uint32_t> prefix(cuts.size());
    {
      std::uint32_t crc = 0;
      std::uint64_t at = start;
      for (std::size_t k = cuts.size(); k-- > 0;) {
        const ByteRange piece{at, cuts[k]};
        crc = static_cast<std::uint32_t>(crc32_combine(
            crc, CrcOfPieces(volume, std::span(&piece, 1)), static_cast<z_off_t>(piece.size())));
        prefix[k] = crc;
        at = cuts[k];
      }
    }
    // Suffix sums, from the anchor back.
    std::uint32_t suffix = 0;
    std::uint64_t from = e->dataEnd;
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      const std::uint64_t b = cuts[k];
      const auto c = ResumeFor(m, *e, b);
      if (!c) continue;
      if (*c > from) continue;
      const ByteRange piece{*c, from};
      suffix = static_cast<std::uint32_t>(crc32_combine(CrcOfPieces(volume, std::span(&piece, 1)),
                                                        suffix,
                                                        static_cast<z_off_t>(e->dataEnd - from)));
      from = *c;
      const auto whole = static_cast<std::uint32_t>(
          crc32_combine(prefix[k], suffix, static_cast<z_off_t>(e->dataEnd - *c)));
      if (whole == e->sums.crc) return Join{b, *c, e->dataEnd, e->recordEnd, e->sums, i};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Join> FindJoin(VolumeReader& volume, const MemberFinding& broken,
                             std::span<const Anchor> anchors, const std::vector<bool>& taken,
                             int triesForMember, JoinBudget& budget) {
  const std::uint16_t method = broken.header.method;
  if ((broken.header.flags & kFlagEncrypted) != 0) return std::nullopt;
  if (method == kMethodDeflated)
    return JoinDeflated(volume, broken, anchors, taken, triesForMember, budget);
  if (method == kMethodStored)
    return JoinStored(volume, broken, anchors, taken, triesForMember, budget);
  return std::nullopt;
}

}  // namespace rozodo::carve
