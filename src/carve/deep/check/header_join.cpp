/*
 * Rejoins members whose local header runs over a sector boundary and goes on elsewhere on the
 * volume. MayBeCutHeader screens a position. After that the route depends on where the cut fell:
 * with the fixed fields whole, FindHeaderJoin computes the continuation backwards from an anchor,
 * and with them split, FindFieldSplices tries each sector start by arithmetic alone. SpliceHeader
 * builds the header from both pieces and has CheckMember test the data, so its result, unlike a
 * FieldSplice, is a checked join.
 */
#include "carve/deep/check/header_join.h"

#include <algorithm>
#include <unordered_map>

#include "carve/deep/check/volume_records.h"
#include "carve/deep/index/name_key.h"
#include "carve/zip/format.h"
#include "core/constants.h"

namespace rozodo::carve {

namespace {

constexpr auto kSector = static_cast<std::uint64_t>(core::kSectorBytes);
constexpr std::size_t kFixed = kLocalHeaderFixedBytes;
constexpr std::size_t kScanWindow = std::size_t{4} << 20;

// The boundary strictly after `at`: 1000 gives 1024, and 1024 gives 1536. So between 1 and 512
// bytes lie before the cut, never 0.
std::uint64_t CutAfter(std::uint64_t at) { return (at / kSector + 1) * kSector; }

LocalEntry EntryOf(const LocalRecord& r) {
  LocalEntry e;
  e.at = r.at;
  e.nameKey = NameKey(r.name);
  e.values = r;
  e.nameLength = static_cast<std::uint16_t>(r.name.size());
  e.extraLength = static_cast<std::uint16_t>(r.extra.size());
  e.zip64 = r.zip64;
  return e;
}

}  // namespace

bool MayBeCutHeader(VolumeReader& volume, std::uint64_t at) {
  const std::uint64_t kept = CutAfter(at) - at;
  if (kept < 4) {
    // The cut falls inside the signature itself: its first bytes must be there.
    constexpr const auto& kSignature = kLocalHeaderSignatureBytes;
    // A whole record signature standing there is that record, not a cut header.
    const core::ByteBuffer head = ReadVolume(volume, at, 4);
    const auto whole = SignatureAt(head, 0);
    // Zip signatures share their first two bytes, so with one or two bytes before the cut these
    // records would pass the prefix comparison below.
    if (whole == kCentralHeaderSignature || whole == kEndRecordSignature ||
        whole == kDataDescriptorSignature || whole == kZip64EndRecordSignature) {
      return false;
    }
    return head.size() >= kept &&
           std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(kept), kSignature);
  }
  // With 4 to 29 bytes before the boundary the answer is yes without a read; the signature is not
  // looked at here.
  if (kept < kFixed) return true;
  const auto length = LocalHeaderLength(ReadVolume(volume, at, kFixed));
  return length && *length > kept;
}

std::optional<HeaderJoin> SpliceHeader(VolumeReader& volume, std::uint64_t at, std::uint64_t resume,
                                       const std::optional<MemberSums>& given, std::uint64_t next,
                                       const DeepIndex* index, const DeepOptions& options,
                                       DeepBudget& budget) {
  const std::uint64_t cut = CutAfter(at);
  const auto kept = static_cast<std::size_t>(cut - at);
  const bool overlaps = resume < cut && next > at;
  // A continuation starts on a sector. One at the cut itself is no join, and one before the cut
  // must not run over the header's own first bytes. These tests come before the budget is charged,
  // so such places cost no try.
  if (resume % kSector != 0 || resume == cut || overlaps) return std::nullopt;
  if (!budget.Spend(DeepLimit::kJoinTries)) return std::nullopt;
  core::ByteBuffer bytes = ReadVolume(volume, at, kept);
  if (bytes.size() != kept) return std::nullopt;
  // Two steps, because the length is known only once the fixed fields are complete. With 20 bytes
  // kept and a 12-byte name, 10 bytes from `resume` complete the fields and give length 42; the
  // buffer is then cut back to 20 and the remaining 22 are read from `resume` again.
  const core::ByteBuffer restFixed = ReadVolume(volume, resume, kFixed > kept ? kFixed - kept : 0);
  bytes.insert(bytes.end(), restFixed.begin(), restFixed.end());
  const auto length = LocalHeaderLength(bytes);
  if (!length || *length <= kept) return std::nullopt;
  bytes.resize(kept);
  const core::ByteBuffer rest = ReadVolume(volume, resume, *length - kept);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  std::optional<LocalRecord> header = ParsePlausibleLocalRecord(bytes, at);
  if (!header) return std::nullopt;
  // Checked as if the header stood whole right before its data.
  LocalEntry placed = EntryOf(*header);
  // Makes place plus header length land on the data: with 20 bytes kept, length 42 and `resume`
  // 4096, the place is 4076 and the data start at 4118. The returned entry keeps the real place.
  placed.at = resume - kept;
  MemberFinding f = CheckMember(volume, placed, given, index, options, budget);
  // Either end may meet `next`: a descriptor anchor stands where the data end, a header anchor
  // where the whole record ends.
  if (f.state == DataState::kBroken || (next != 0 && f.dataEnd != next && f.recordEnd != next))
    return std::nullopt;
  HeaderJoin j;
  j.entry = EntryOf(*header);
  j.header = std::move(*header);
  j.finding = f;
  j.join.record = {{at, cut}, {resume, f.recordEnd}};
  j.join.dataEnd = f.dataEnd;
  j.join.recordEnd = f.recordEnd;
  j.join.sums = f.sums;
  return j;
}

std::optional<HeaderJoin> FindHeaderJoin(VolumeReader& volume, std::uint64_t at,
                                         const AnchorIndex& anchors, const DeepIndex* index,
                                         const DeepOptions& options, DeepBudget& budget) {
  const std::uint64_t cut = CutAfter(at);
  const core::ByteBuffer head = ReadVolume(volume, at, static_cast<std::size_t>(cut - at));
  if (head.size() < kFixed) return std::nullopt;
  const auto length = LocalHeaderLength(head);
  if (!length || *length <= head.size()) return std::nullopt;
  const std::uint64_t headerRest = *length - head.size();
  const LocalHeader fixed = *ParseLocalHeader(head);
  const bool streamed = (fixed.flags & kFlagDataDescriptor) != 0;
  const std::uint64_t size = fixed.compressedSize;
  std::optional<HeaderJoin> found;
  int looked = 0;
  // Returns true to go on to the next anchor and false to stop, on a find or a spent bound. Taken
  // anchors count as looked at too. The comparison with `a.at` keeps the unsigned subtraction from
  // wrapping.
  auto tryAnchor = [&](std::size_t i, std::uint64_t dataSize) {
    if (looked++ >= options.anchorsPerMember || !budget.Spend(DeepLimit::kAnchors)) return false;
    const Anchor& a = anchors[i];
    if (anchors.Taken(i) || a.at < dataSize + headerRest) return true;
    const std::uint64_t resume = a.at - dataSize - headerRest;
    found = SpliceHeader(volume, at, resume, std::nullopt, a.at, index, options, budget);
    if (found) found->join.anchor = i;
    return !found && budget.Left(DeepLimit::kJoinTries);
  };
  if (!streamed && size != kValueInZip64) {
    // The record ends right before a header: resume + rest + size is that header's place.
    anchors.HeadersNear(static_cast<std::uint32_t>((headerRest + size) % kSector),
                        cut + headerRest + size, [&](std::size_t i) { return tryAnchor(i, size); });
  } else if (streamed) {
    anchors.DescriptorsFrom(static_cast<std::uint32_t>(headerRest % kSector), cut,
                            [&](std::size_t i) {
                              // A descriptor's sizes may be 32 or 64 bits wide, and each reading
                              // can give another data size and so another `resume`.
                              for (const bool zip64 : {false, true}) {
                                const auto sums = DescriptorSums(anchors.DescriptorOf(i), zip64);
                                if (!sums || !tryAnchor(i, sums->compressedSize)) return false;
                                if (found) return false;
                              }
                              return true;
                            });
  }
  return found;
}

std::vector<FieldSplice> FindFieldSplices(VolumeReader& volume,
                                          const std::vector<std::uint64_t>& cut,
                                          const AnchorIndex& anchors, DeepBudget& budget) {
  std::vector<FieldSplice> splices;
  struct Head {
    std::uint64_t at;
    core::ByteBuffer fixed;  // the bytes before the cut, room for the rest
    std::size_t kept;
  };
  std::vector<Head> heads;
  for (const std::uint64_t at : cut) {
    const auto kept = static_cast<std::size_t>(CutAfter(at) - at);
    if (kept == 0 || kept >= kFixed) continue;
    core::ByteBuffer fixed = ReadVolume(volume, at, kept);
    fixed.resize(kFixed);
    heads.push_back({at, std::move(fixed), kept});
  }
  std::unordered_map<std::uint64_t, std::size_t> ends;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    // Descriptors are left out because the sum below gives the end of a record without one. Where
    // two anchors share a place, the first index stays.
    if (anchors[i].kind != Anchor::Kind::kDataDescriptor) ends.emplace(anchors[i].at, i);
  }
  if (heads.empty() || ends.empty()) return splices;
  // The whole pass or none of it: a pass cut short would favour the volume's first sectors.
  const std::uint64_t tests = heads.size() * ((volume.Size() + kSector - 1) / kSector);
  if (!budget.Spend(DeepLimit::kFieldCuts, tests)) return splices;
  core::ByteBuffer window(kScanWindow + kFixed);
  for (std::uint64_t base = 0; base < volume.Size(); base += kScanWindow) {
    const std::size_t n = volume.ReadAt(base, window);
    // The window reads a little past 4 MiB; the second condition leaves the sector starting there
    // to the next round, so it is not tested twice.
    for (std::size_t off = 0; off < n && off < kScanWindow; off += kSector) {
      for (Head& h : heads) {
        const std::size_t missing = kFixed - h.kept;
        if (off + missing > n) continue;
        // Only the tail is overwritten for each sector; the bytes before the cut stay as read.
        std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(off), missing,
                    h.fixed.begin() + static_cast<std::ptrdiff_t>(h.kept));
        const auto length = LocalHeaderLength(h.fixed);
        if (!length) continue;
        const LocalHeader fixed = *ParseLocalHeader(h.fixed);
        const std::uint64_t size = fixed.compressedSize;
        // Without a size in the header itself the record's end cannot be worked out.
        if ((fixed.flags & kFlagDataDescriptor) != 0 || size == kValueInZip64) continue;
        const std::uint64_t c = base + off;
        // With 10 bytes kept, length 42, size 1000 and a sector at 8192, the record would end at
        // 8192 + 32 + 1000 = 9224. One head may match at several sectors, and the cut itself is
        // not excluded here; SpliceHeader turns that one down.
        const auto it = ends.find(c + (*length - h.kept) + size);
        if (it != ends.end()) splices.push_back({h.at, c, it->second});
      }
    }
  }
  return splices;
}

}  // namespace rozodo::carve
