/*
 * Rebuilds a header split at a sector boundary by appending bytes from another sector.
 * HeaderSplice::Try makes the deciding test, and two routes lead to it: FindHeaderJoin works
 * backwards from each anchor when the fixed fields are whole, while FindFieldSplices scans the
 * volume for candidates that TryHeaderJoin then tests. The taken flags run parallel to anchors,
 * and the budget belongs to the caller, so attempts draw it down across calls.
 */
#include "carve/deep/header_join.h"

#include <algorithm>
#include <unordered_map>

#include "carve/deep/records.h"
#include "carve/zip/format.h"
#include "carve/zip/local_header.h"
#include "core/constants.h"

namespace rozodo::carve {

namespace {

constexpr auto kSector = static_cast<std::uint64_t>(core::kSectorBytes);
constexpr std::size_t kFixed = kLocalHeaderFixedBytes;
constexpr std::size_t kScanWindow = std::size_t{4} << 20;

class HeaderSplice {
 public:
  HeaderSplice(VolumeReader& volume, std::uint64_t at, std::span<const Anchor> anchors,
               const std::vector<bool>& taken, const std::vector<std::uint64_t>& descriptors,
               const DeepOptions& options, JoinBudget& budget)
      : volume_(volume),
        at_(at),
        cut_((at / kSector + 1) * kSector),
        head_(ReadVolume(volume, at, static_cast<std::size_t>(cut_ - at))),
        anchors_(anchors),
        taken_(taken),
        descriptors_(descriptors),
        options_(options),
        budget_(budget) {}

  // The header's fixed fields lie before the cut: each anchor says where the rest begins.
  std::optional<HeaderJoin> FromKnownLength() {
    // A header cut within its fixed fields has no known length yet; it is left to FindFieldSplices
    // without spending budget.
    if (head_.size() < kFixed) return std::nullopt;
    const auto length = LocalHeaderLength(head_);
    if (!length || *length <= Kept()) return std::nullopt;
    const std::uint64_t headerRest = *length - Kept();
    const LocalHeader fixed = *ParseLocalHeader(head_);
    const bool streamed = (fixed.flags & kFlagDataDescriptor) != 0;
    const std::uint64_t size = fixed.compressedSize;
    for (std::size_t i = 0; i < anchors_.size(); ++i) {
      if (taken_[i]) continue;
      const Anchor& a = anchors_[i];
      // The start is counted back from the anchor: with 20 header bytes missing, 1000 data bytes
      // and an anchor at 5116, it is 4096. A size held in the ZIP64 extra field is skipped, since
      // that field may lie past the cut.
      if (!streamed && a.kind != Anchor::Kind::kDataDescriptor && size != kValueInZip64) {
        if (a.at >= size + headerRest) {
          if (auto j = Try(a.at - size - headerRest, i)) return j;
        }
      }
      if (streamed && a.kind == Anchor::Kind::kDataDescriptor) {
        // A streamed member's sizes come from its descriptor, which doesn't say whether they take
        // 4 or 8 bytes, so both readings are tried.
        for (const bool zip64 : {false, true}) {
          const auto sums = ReadDescriptor(volume_, a.at, zip64);
          if (sums && a.at >= sums->compressedSize + headerRest) {
            if (auto j = Try(a.at - sums->compressedSize - headerRest, i)) return j;
          }
        }
      }
      if (budget_.left <= 0) return std::nullopt;
    }
    return std::nullopt;
  }

  // The header's rest and the member's data from `c` on, ending at anchor `i`.
  std::optional<HeaderJoin> Try(std::uint64_t c, std::size_t i) {
    // A continuation that starts before the cut and ends past the header's first byte would run
    // over the header itself. One starting exactly at the cut is no join, as the header then
    // simply goes on in place.
    const bool overlaps = c < cut_ && anchors_[i].at > at_;
    if (taken_[i] || c % kSector != 0 || c == cut_ || overlaps) return std::nullopt;
    // Charged after the cheap tests, so only attempts that go on to read the volume use up the
    // budget.
    if (budget_.left-- <= 0) return std::nullopt;
    core::ByteBuffer bytes(head_);
    // When the cut falls inside the fixed fields, just their missing bytes are read first, to
    // learn the header's length: with 24 of 30 kept, 6 are read at c. They are dropped again by
    // the resize below, and the whole rest is read in one piece.
    const core::ByteBuffer restFixed =
        ReadVolume(volume_, c, kFixed > Kept() ? kFixed - Kept() : 0);
    bytes.insert(bytes.end(), restFixed.begin(), restFixed.end());
    const auto length = LocalHeaderLength(bytes);
    if (!length || *length <= Kept()) return std::nullopt;
    bytes.resize(Kept());
    const core::ByteBuffer rest = ReadVolume(volume_, c, *length - Kept());
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    std::optional<LocalRecord> header = ParsePlausibleLocalRecord(bytes, at_);
    if (!header) return std::nullopt;
    // Checked as if the header stood whole right before its data.
    LocalRecord placed = *header;
    // Shifts the header so that its end meets the data: with c at 4096, 40 bytes kept and a
    // 60-byte header, it is placed at 4056 and the data start at 4116.
    placed.at = c - Kept();
    MemberFinding f = CheckMember(volume_, placed, std::nullopt, descriptors_, options_);
    // Verified data must also end on this very anchor; otherwise the join would claim an anchor it
    // doesn't reach.
    if (f.state != DataState::kVerified || f.dataEnd != anchors_[i].at) return std::nullopt;
    // The finding reports the header at its real first byte, not at the shifted position used for
    // the check.
    f.header = std::move(*header);
    return HeaderJoin{f, Join{cut_, c, f.dataEnd, f.recordEnd, f.sums, i}};
  }

 private:
  std::size_t Kept() const { return head_.size(); }

  VolumeReader& volume_;
  std::uint64_t at_;
  // Must stay declared before head_, whose initialiser uses it to size the read.
  std::uint64_t cut_;
  core::ByteBuffer head_;
  std::span<const Anchor> anchors_;
  const std::vector<bool>& taken_;
  const std::vector<std::uint64_t>& descriptors_;
  const DeepOptions& options_;
  JoinBudget& budget_;
};

}  // namespace

bool MayBeCutHeader(VolumeReader& volume, std::uint64_t at) {
  // Between 1 and a whole sector: a header starting right on a boundary is measured to the next
  // one.
  const std::uint64_t kept = (at / kSector + 1) * kSector - at;
  if (kept < 4) {
    // The cut falls inside the signature itself: its first bytes must be there.
    constexpr const auto& kSignature = kLocalHeaderSignatureBytes;
    // A whole record signature standing there is that record, not a cut header.
    const core::ByteBuffer head = ReadVolume(volume, at, 4);
    const auto whole = SignatureAt(head, 0);
    if (whole == kCentralHeaderSignature || whole == kEndRecordSignature ||
        whole == kDataDescriptorSignature || whole == kZip64EndRecordSignature) {
      return false;
    }
    return head.size() >= kept &&
           std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(kept), kSignature);
  }
  // Answers yes without looking at the bytes, so the caller must already know that a local
  // header's signature stands here.
  if (kept < kFixed) return true;
  const auto length = LocalHeaderLength(ReadVolume(volume, at, kFixed));
  // A header that ends exactly on the boundary is whole, hence the strict comparison.
  return length && *length > kept;
}

std::optional<HeaderJoin> FindHeaderJoin(VolumeReader& volume, std::uint64_t at,
                                         std::span<const Anchor> anchors,
                                         const std::vector<bool>& taken,
                                         const std::vector<std::uint64_t>& descriptors,
                                         const DeepOptions& options, JoinBudget& budget) {
  return HeaderSplice(volume, at, anchors, taken, descriptors, options, budget).FromKnownLength();
}

std::optional<HeaderJoin> TryHeaderJoin(VolumeReader& volume, const FieldSplice& splice,
                                        std::span<const Anchor> anchors,
                                        const std::vector<bool>& taken,
                                        const std::vector<std::uint64_t>& descriptors,
                                        const DeepOptions& options, JoinBudget& budget) {
  return HeaderSplice(volume, splice.at, anchors, taken, descriptors, options, budget)
      .Try(splice.resume, splice.anchor);
}

std::vector<FieldSplice> FindFieldSplices(VolumeReader& volume,
                                          const std::vector<std::uint64_t>& cut,
                                          std::span<const Anchor> anchors) {
  std::vector<FieldSplice> splices;
  struct Head {
    std::uint64_t at;
    core::ByteBuffer fixed;  // the bytes before the cut, room for the rest
    std::size_t kept;
  };
  std::vector<Head> heads;
  for (const std::uint64_t at : cut) {
    const auto kept = static_cast<std::size_t>((at / kSector + 1) * kSector - at);
    // Headers whose fixed fields are whole go through FindHeaderJoin instead.
    if (kept == 0 || kept >= kFixed) continue;
    core::ByteBuffer fixed = ReadVolume(volume, at, kept);
    fixed.resize(kFixed);
    heads.push_back({at, std::move(fixed), kept});
  }
  std::unordered_map<std::uint64_t, std::size_t> ends;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    // Descriptors are left out because this scan relies on the size in the header, which streamed
    // members don't give there. If two anchors share a position, the first one is kept.
    if (anchors[i].kind != Anchor::Kind::kDataDescriptor) ends.emplace(anchors[i].at, i);
  }
  if (heads.empty() || ends.empty()) return splices;
  core::ByteBuffer window(kScanWindow + kFixed);
  for (std::uint64_t base = 0; base < volume.Size(); base += kScanWindow) {
    const std::size_t n = volume.ReadAt(base, window);
    // The window is longer than the step, so the second bound leaves a sector at the window's tail
    // to the next round instead of trying it twice.
    for (std::size_t off = 0; off < n && off < kScanWindow; off += kSector) {
      for (Head& h : heads) {
        const std::size_t missing = kFixed - h.kept;
        if (off + missing > n) continue;
        // The same buffer serves every sector: its kept bytes stay, and its tail is overwritten
        // each time.
        std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(off), missing,
                    h.fixed.begin() + static_cast<std::ptrdiff_t>(h.kept));
        const auto length = LocalHeaderLength(h.fixed);
        if (!length) continue;
        const LocalHeader fixed = *ParseLocalHeader(h.fixed);
        const std::uint64_t size = fixed.compressedSize;
        if ((fixed.flags & kFlagDataDescriptor) != 0 || size == kValueInZip64) continue;
        const std::uint64_t c = base + off;
        // With c at 4096, 24 bytes kept, a 60-byte header and 1000 data bytes, the record must end
        // at 5132. Taken anchors, overlaps and a start at the cut are not ruled out here but in
        // Try, and one header may yield several candidates.
        const auto it = ends.find(c + (*length - h.kept) + size);
        if (it != ends.end()) splices.push_back({h.at, c, it->second});
      }
    }
  }
  return splices;
}

}  // namespace rozodo::carve
