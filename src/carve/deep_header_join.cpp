/*
 * Finds the second part of a local header that a sector border cuts in two when its rest and the
 * member's data lie elsewhere on the volume. Candidate places come from anchors, positions where a
 * member's data may end: counting back from one gives the sector where the rest must begin. When
 * the cut hides the needed fields, each sector start is tried as their continuation instead. Both
 * ways end in the same full check of the member's data, and a budget the caller owns bounds the
 * work over several calls.
 */
#include "carve/deep_header_join.h"

#include <algorithm>
#include <unordered_map>

#include "carve/deep_records.h"
#include "carve/zip_records.h"
#include "core/constants.h"

namespace rozodo::carve {

namespace {

constexpr auto kSector = static_cast<std::uint64_t>(core::kSectorBytes);
constexpr std::size_t kFixed = 30;
constexpr std::size_t kScanWindow = std::size_t{4} << 20;
constexpr std::uint64_t kInZip64 = 0xFFFFFFFFu;

// Splits the header at the end of the sector it starts in. With 512-byte sectors, a header at 1000
// is cut at 1024 and 24 bytes of it are kept. The object holds references to the caller's lists
// and budget, so it must not outlive the call that made it.
class HeaderSplice {
 public:
  HeaderSplice(VolumeBytes& volume, std::uint64_t at, std::span<const Anchor> anchors,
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

  std::optional<HeaderJoin> Find() {
    if (head_.size() >= kFixed) return FromKnownLength();
    return FromEverySector();
  }

 private:
  std::size_t Kept() const { return head_.size(); }

  // The fixed fields lie before the cut: each anchor says where the rest must begin.
  std::optional<HeaderJoin> FromKnownLength() {
    const auto length = LocalHeaderLength(head_);
    // A header that ends before the cut is whole and needs no join.
    if (!length || *length <= Kept()) return std::nullopt;
    const std::uint64_t headerRest = *length - Kept();
    // With flag bit 3 set, the sizes follow the data in a descriptor, so the header's own size
    // field cannot be used.
    const bool streamed = (FieldAt(head_, 6, 2).value_or(0) & 0x0008) != 0;
    const std::uint64_t size = FieldAt(head_, 18, 4).value_or(0);
    for (std::size_t i = 0; i < anchors_.size(); ++i) {
      if (taken_[i]) continue;
      const Anchor& a = anchors_[i];
      if (!streamed && a.kind != Anchor::Kind::kDataDescriptor && size != kInZip64) {
        // Keeps the unsigned subtraction from wrapping. For an anchor at 10140, 5000 data bytes
        // and 20 header bytes after the cut, the rest must begin at 5120.
        if (a.at >= size + headerRest) {
          if (auto j = Try(a.at - size - headerRest, i)) return j;
        }
      }
      if (streamed && a.kind == Anchor::Kind::kDataDescriptor) {
        // A descriptor does not say whether its sizes take 4 or 8 bytes, so both readings are
        // tried.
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

  // Part of the fixed fields lies after the cut: every sector start of the volume completes
  // them one way, and only where the record so described ends on an anchor is it tried.
  std::optional<HeaderJoin> FromEverySector() {
    // The order matters: a scan is taken from the budget only when there are kept bytes and the
    // volume is small enough to search.
    if (Kept() == 0 || volume_.Size() > options_.largestHeaderScan || budget_.scansLeft-- <= 0)
      return std::nullopt;
    std::unordered_map<std::uint64_t, std::size_t> ends;
    for (std::size_t i = 0; i < anchors_.size(); ++i) {
      if (!taken_[i] && anchors_[i].kind != Anchor::Kind::kDataDescriptor)
        ends.emplace(anchors_[i].at, i);
    }
    if (ends.empty()) return std::nullopt;
    const std::size_t missing = kFixed - Kept();
    core::ByteBuffer window(kScanWindow + kFixed);
    // The kept bytes stay in front; only the missing ones are overwritten for each sector.
    core::ByteBuffer fixed(head_);
    fixed.resize(kFixed);
    for (std::uint64_t base = 0; base < volume_.Size(); base += kScanWindow) {
      const std::size_t n = volume_.ReadAt(base, window);
      for (std::size_t off = 0; off + missing <= n && off < kScanWindow; off += kSector) {
        std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(off), missing,
                    fixed.begin() + static_cast<std::ptrdiff_t>(Kept()));
        const auto length = LocalHeaderLength(fixed);
        if (!length) continue;
        const std::uint64_t size = *FieldAt(fixed, 18, 4);
        // Without a usable size in the fixed fields, the end of the record cannot be worked out
        // here.
        if ((*FieldAt(fixed, 6, 2) & 0x0008) != 0 || size == kInZip64) continue;
        const std::uint64_t c = base + off;
        // With 10 bytes kept, a header length of 50 and 5000 data bytes, a rest at 5120 must end
        // at 5120 + 40 + 5000 = 10160.
        const auto it = ends.find(c + (*length - Kept()) + size);
        if (it == ends.end()) continue;
        if (auto j = Try(c, it->second)) return j;
        if (budget_.left <= 0) return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // The header's rest and the member's data from `c` on, ending at anchor `i`.
  std::optional<HeaderJoin> Try(std::uint64_t c, std::size_t i) {
    // Data starting before the cut and ending after the header's start would run over the header
    // itself. A rest right at the cut is no join either, as the header then simply continues.
    // These refusals cost no budget.
    const bool overlaps = c < cut_ && anchors_[i].at > at_;
    if (c % kSector != 0 || c == cut_ || overlaps) return std::nullopt;
    if (budget_.left-- <= 0) return std::nullopt;
    core::ByteBuffer bytes(head_);
    const core::ByteBuffer restFixed =
        ReadVolume(volume_, c, kFixed > Kept() ? kFixed - Kept() : 0);
    bytes.insert(bytes.end(), restFixed.begin(), restFixed.end());
    const auto length = LocalHeaderLength(bytes);
    if (!length || *length <= Kept()) return std::nullopt;
    // Back to the kept bytes, so that the rest, now of known length, is read from `c` in one run.
    bytes.resize(Kept());
    const core::ByteBuffer rest = ReadVolume(volume_, c, *length - Kept());
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    std::optional<LocalRecord> header = ParseLocalRecord(bytes, at_);
    if (!header) return std::nullopt;
    // Checked as if the header stood whole right before its data.
    LocalRecord placed = *header;
    // With 24 bytes kept and 26 after the cut, a rest at 5120 puts the header at 5096, and its
    // data at 5096 + 50 = 5146, right after the real rest.
    placed.at = c - Kept();
    MemberFinding f = CheckMember(volume_, placed, std::nullopt, descriptors_, options_);
    // Fitting lengths can be chance; only verified data that end exactly on the anchor count.
    if (f.state != DataState::kVerified || f.dataEnd != anchors_[i].at) return std::nullopt;
    // The finding gets back the header with its true position, not the shifted one used for the
    // check.
    f.header = std::move(*header);
    return HeaderJoin{f, Join{cut_, c, f.dataEnd, f.recordEnd, f.sums, i}};
  }

  VolumeBytes& volume_;
  std::uint64_t at_;
  std::uint64_t cut_;
  core::ByteBuffer head_;
  std::span<const Anchor> anchors_;
  const std::vector<bool>& taken_;
  const std::vector<std::uint64_t>& descriptors_;
  const DeepOptions& options_;
  JoinBudget& budget_;
};

}  // namespace

bool MayBeCutHeader(VolumeBytes& volume, std::uint64_t at) {
  const std::uint64_t kept = (at / kSector + 1) * kSector - at;
  if (kept < 4) {
    // The cut falls inside the signature itself: its first bytes must be there.
    static constexpr std::uint8_t kSignature[] = {0x50, 0x4B, 0x03, 0x04};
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
  // The length fields are not all before the cut, so a cut header cannot be ruled out.
  if (kept < kFixed) return true;
  const auto length = LocalHeaderLength(ReadVolume(volume, at, kFixed));
  return length && *length > kept;
}

// `taken` runs parallel to `anchors`, index for index. `budget` is drawn down in place, so later
// calls have only what earlier ones left.
std::optional<HeaderJoin> FindHeaderJoin(VolumeBytes& volume, std::uint64_t at,
                                         std::span<const Anchor> anchors,
                                         const std::vector<bool>& taken,
                                         const std::vector<std::uint64_t>& descriptors,
                                         const DeepOptions& options, JoinBudget& budget) {
  return HeaderSplice(volume, at, anchors, taken, descriptors, options, budget).Find();
}

}  // namespace rozodo::carve
