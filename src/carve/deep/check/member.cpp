#include "carve/deep/check/member.h"

#include <algorithm>

#include "carve/deep/check/data_check.h"
#include "carve/zip/format.h"

namespace rozodo::carve {

namespace {

// Deflate never expands data by more than this factor (plus a few bytes per block); sizes
// beyond it belong to a stray signature, not to a member.
constexpr std::uint64_t kDeflateMostRatio = 1032;
// A streamed stored member is searched for its descriptor among this many signatures.
constexpr std::uint64_t kDescriptorsTried = 64;
// Deflated data longer than this are first inflated this far.
constexpr std::uint64_t kSniffedBytes = 4096;

bool Plausible(const MemberSums& sums, std::uint16_t method, std::uint16_t flags) {
  // Encryption adds its own header (and for AES a trailer) to the data.
  if ((flags & kFlagEncrypted) != 0) return true;
  if (method == kMethodStored) return sums.compressedSize == sums.uncompressedSize;
  if (method == kMethodDeflated)
    return sums.uncompressedSize <= sums.compressedSize * kDeflateMostRatio + 64;
  return true;
}

MemberFinding Broken(MemberFinding f, std::uint64_t breakAt) {
  f.state = DataState::kBroken;
  f.breakAt = breakAt;
  return f;
}

MemberFinding Found(MemberFinding f, DataState state, std::uint64_t dataEnd,
                    std::uint64_t descriptorBytes) {
  f.state = state;
  f.dataEnd = dataEnd;
  f.recordEnd = dataEnd + descriptorBytes;
  return f;
}

// Whether a record begins at `at`. The index answers from memory (or its spilled pages): a
// volume of headers whose sizes point anywhere would otherwise cost a device read each.
bool NextRecordAt(VolumeReader& volume, const DeepIndex* index, std::uint64_t at) {
  if (index != nullptr && at < index->indexedBytes) {
    return index->locals.Find(at) < index->locals.size() ||
           index->centrals.Find(at) < index->centrals.size() ||
           index->ends.Find(at) < index->ends.size() ||
           index->closers.Find(at) < index->closers.size();
  }
  const auto next = SignatureAt(ReadVolume(volume, at, 4), 0);
  return next == kLocalHeaderSignature || next == kCentralHeaderSignature ||
         next == kEndRecordSignature || next == kZip64EndRecordSignature;
}

// A member whose sums are known checked over its data in place.
MemberFinding CheckKnown(VolumeReader& volume, const LocalEntry& h, const MemberFinding& f,
                         const DeepIndex* index, const DeepOptions& options, DeepBudget& budget) {
  const MemberSums& s = f.sums;
  const std::uint64_t start = h.DataStart();
  const std::uint64_t end = start + s.compressedSize;
  if (end > volume.Size() || end < start) return Broken(f, volume.Size());
  std::uint64_t descriptor = 0;
  if (h.Streamed()) {
    const auto length = DescriptorLength(volume, end, s);
    if (!length) return Broken(f, end);
    descriptor = *length;
  }
  const std::uint16_t method = h.values.method;
  const bool checkable = (h.values.flags & kFlagEncrypted) == 0 &&
                         (method == kMethodStored || method == kMethodDeflated) &&
                         s.compressedSize <= options.largestCheckedMember &&
                         s.uncompressedSize <= options.largestCheckedMember;
  // Nothing vouches for data that are not checked but the next record standing right after
  // them.
  auto unchecked = [&] {
    if (!NextRecordAt(volume, index, end + descriptor)) return Broken(f, end);
    return Found(f, DataState::kUnverified, end, descriptor);
  };
  if (!checkable) return unchecked();
  const ByteRange data{start, end};
  if (method == kMethodStored) {
    if (!budget.Spend(DeepLimit::kCheckedBytes, s.compressedSize)) return unchecked();
    if (CrcOfPieces(volume, std::span(&data, 1)) != s.crc) return Broken(f, end);
    return Found(f, DataState::kVerified, end, descriptor);
  }
  // A large member is read whole only when its first bytes inflate: those of a stray header
  // fail at once, and then tell where. Only what is inflated is charged, so headers whose
  // sizes claim much and lead nowhere do not use up the bytes real members need.
  std::uint64_t charged = 0;
  if (s.compressedSize > kSniffedBytes) {
    if (!budget.Spend(DeepLimit::kCheckedBytes, kSniffedBytes)) return unchecked();
    charged = kSniffedBytes;
    RawInflater sniff;
    sniff.Feed(volume, start, start + kSniffedBytes, s.uncompressedSize);
    if (sniff.failed() || sniff.ended()) return Broken(f, start + sniff.consumed());
  }
  if (!budget.Spend(DeepLimit::kCheckedBytes, s.compressedSize - charged)) return unchecked();
  if (s.uncompressedSize <= options.largestWholeBuffer &&
      s.compressedSize <= options.largestWholeBuffer) {
    if (InflatesWhole(volume, start, s.compressedSize, s.uncompressedSize, s.crc))
      return Found(f, DataState::kVerified, end, descriptor);
    // Where the stream went wrong is left to a join, which inflates the data streamed anyway.
    return Broken(f, 0);
  }
  const InflateOutcome out = InflatePieces(volume, std::span(&data, 1), s.uncompressedSize);
  if (out.ended && out.consumed == s.compressedSize && out.produced == s.uncompressedSize &&
      out.crc == s.crc) {
    return Found(f, DataState::kVerified, end, descriptor);
  }
  return Broken(f, start + out.consumed);
}

// A streamed deflated member without given sums: inflate to the stream's end, then the data
// descriptor there must record what came out.
MemberFinding CheckStreamedDeflate(VolumeReader& volume, const LocalEntry& h, MemberFinding f,
                                   const DeepOptions& options, DeepBudget& budget) {
  const std::uint64_t start = h.DataStart();
  const ByteRange rest{start, std::min(volume.Size(), start + options.largestCheckedMember)};
  if (rest.begin >= rest.end || !budget.Left(DeepLimit::kCheckedBytes)) return Broken(f, start);
  const InflateOutcome out =
      InflatePieces(volume, std::span(&rest, 1), options.largestCheckedMember);
  budget.Spend(DeepLimit::kCheckedBytes, out.consumed);
  if (!out.ended) return Broken(f, start + out.consumed);
  const std::uint64_t end = start + out.consumed;
  const MemberSums found{out.crc, out.consumed, out.produced};
  const auto length = DescriptorLength(volume, end, found);
  if (!length) return Broken(f, end);
  f.sums = found;
  f.sumsKnown = true;
  return Found(f, DataState::kVerified, end, *length);
}

// A streamed stored member without given sums: its end is where a data descriptor records the
// very number of bytes before it and their CRC-32.
MemberFinding CheckStreamedStored(VolumeReader& volume, const LocalEntry& h, MemberFinding f,
                                  const DeepIndex* index, DeepBudget& budget) {
  if (index == nullptr) return Broken(f, h.DataStart());
  const Column<DescriptorEntry>& descriptors = index->descriptors;
  const std::uint64_t start = h.DataStart();
  std::uint64_t i = descriptors.LowerBound(start);
  for (std::uint64_t tried = 0; i < descriptors.size() && tried < kDescriptorsTried; ++i, ++tried) {
    const DescriptorEntry d = descriptors[i];
    for (const bool zip64 : {false, true}) {
      const auto sums = DescriptorSums(d, zip64);
      if (!sums || sums->compressedSize != d.at - start ||
          !Plausible(*sums, kMethodStored, h.values.flags))
        continue;
      if (!budget.Spend(DeepLimit::kCheckedBytes, sums->compressedSize)) return Broken(f, start);
      const ByteRange data{start, d.at};
      if (CrcOfPieces(volume, std::span(&data, 1)) != sums->crc) continue;
      f.sums = *sums;
      f.sumsKnown = true;
      return Found(f, DataState::kVerified, d.at,
                   zip64 ? kZip64DataDescriptorBytes : kDataDescriptorBytes);
    }
  }
  return Broken(f, start);
}

}  // namespace

std::optional<MemberSums> DescriptorSums(const DescriptorEntry& descriptor, bool zip64) {
  return ParseDataDescriptor(core::ByteView(descriptor.bytes, descriptor.available), zip64);
}

std::optional<std::uint64_t> DescriptorLength(VolumeReader& volume, std::uint64_t at,
                                              const MemberSums& sums) {
  return DataDescriptorLength(ReadVolume(volume, at, kZip64DataDescriptorBytes), sums);
}

MemberFinding CheckMember(VolumeReader& volume, const LocalEntry& header,
                          const std::optional<MemberSums>& given, const DeepIndex* index,
                          const DeepOptions& options, DeepBudget& budget) {
  MemberFinding f;
  const MemberValues& v = header.values;
  if (given) {
    f.sums = *given;
    f.sumsKnown = true;
  } else if (!header.Streamed()) {
    f.sums = header.Sums();
    f.sumsKnown = true;
  }
  if (f.sumsKnown) {
    if (!Plausible(f.sums, v.method, v.flags)) return Broken(f, header.DataStart());
    return CheckKnown(volume, header, f, index, options, budget);
  }
  // Some writers set the descriptor flag and still fill in the sums (Info-ZIP when it
  // encrypts): the descriptor at their end must then agree.
  if (v.compressedSize != 0) {
    MemberFinding local = f;
    local.sums = header.Sums();
    local.sumsKnown = true;
    if (Plausible(local.sums, v.method, v.flags)) {
      local = CheckKnown(volume, header, local, index, options, budget);
      if (local.state != DataState::kBroken) return local;
    }
  }
  if ((v.flags & kFlagEncrypted) != 0) return Broken(f, header.DataStart());
  if (v.method == kMethodDeflated) return CheckStreamedDeflate(volume, header, f, options, budget);
  if (v.method == kMethodStored) return CheckStreamedStored(volume, header, f, index, budget);
  return Broken(f, header.DataStart());
}

std::optional<std::uint64_t> NextAfter(const LocalEntry& header, const MemberFinding& finding) {
  if (finding.state != DataState::kBroken) return finding.recordEnd;
  if (finding.sumsKnown && !header.Streamed())
    return header.DataStart() + finding.sums.compressedSize;
  return std::nullopt;
}

}  // namespace rozodo::carve
