#include "carve/deep/member.h"

#include <algorithm>

#include "carve/deep/data_check.h"
#include "carve/zip/format.h"

namespace rozodo::carve {

namespace {

// Deflate never expands data by more than this factor (plus a few bytes per block); sizes
// beyond it belong to a stray signature, not to a member.
constexpr std::uint64_t kDeflateMostRatio = 1032;
// A streamed stored member is searched for its descriptor among this many signatures.
constexpr std::size_t kDescriptorsTried = 64;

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

// A member whose sums are known checked over its data in place.
MemberFinding CheckKnown(VolumeReader& volume, const MemberFinding& f, const DeepOptions& options) {
  const LocalRecord& h = f.header;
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
  const bool checkable = (h.flags & kFlagEncrypted) == 0 &&
                         (h.method == kMethodStored || h.method == kMethodDeflated) &&
                         s.compressedSize <= options.largestCheckedMember &&
                         s.uncompressedSize <= options.largestCheckedMember;
  if (!checkable) {
    // Nothing vouches for data that cannot be checked but the next record standing right
    // after them.
    const auto next = SignatureAt(ReadVolume(volume, end + descriptor, 4), 0);
    if (next != kLocalHeaderSignature && next != kCentralHeaderSignature &&
        next != kEndRecordSignature && next != kZip64EndRecordSignature) {
      return Broken(f, end);
    }
    return Found(f, DataState::kUnverified, end, descriptor);
  }
  if (h.method == kMethodStored) {
    const ByteRange data{start, end};
    if (CrcOfPieces(volume, std::span(&data, 1)) != s.crc) return Broken(f, end);
    return Found(f, DataState::kVerified, end, descriptor);
  }
  if (s.uncompressedSize <= options.largestWholeBuffer &&
      s.compressedSize <= options.largestWholeBuffer &&
      InflatesWhole(volume, start, s.compressedSize, s.uncompressedSize, s.crc)) {
    return Found(f, DataState::kVerified, end, descriptor);
  }
  // Streamed again: either too large for one buffer, or broken and the break is wanted.
  const ByteRange data{start, end};
  const InflateOutcome out = InflatePieces(volume, std::span(&data, 1), s.uncompressedSize);
  if (out.ended && out.consumed == s.compressedSize && out.produced == s.uncompressedSize &&
      out.crc == s.crc) {
    return Found(f, DataState::kVerified, end, descriptor);
  }
  return Broken(f, start + out.consumed);
}

// A streamed deflated member without given sums: inflate to the stream's end, then the data
// descriptor there must record what came out.
MemberFinding CheckStreamedDeflate(VolumeReader& volume, MemberFinding f,
                                   const DeepOptions& options) {
  const std::uint64_t start = f.header.DataStart();
  const ByteRange rest{start, std::min(volume.Size(), start + options.largestCheckedMember)};
  if (rest.begin >= rest.end) return Broken(f, start);
  const InflateOutcome out =
      InflatePieces(volume, std::span(&rest, 1), options.largestCheckedMember);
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
MemberFinding CheckStreamedStored(VolumeReader& volume, MemberFinding f,
                                  const std::vector<std::uint64_t>& descriptors) {
  const std::uint64_t start = f.header.DataStart();
  auto it = std::lower_bound(descriptors.begin(), descriptors.end(), start);
  for (std::size_t tried = 0; it != descriptors.end() && tried < kDescriptorsTried; ++it, ++tried) {
    for (const bool zip64 : {false, true}) {
      const auto sums = ReadDescriptor(volume, *it, zip64);
      if (!sums || sums->compressedSize != *it - start ||
          !Plausible(*sums, kMethodStored, f.header.flags))
        continue;
      const ByteRange data{start, *it};
      if (CrcOfPieces(volume, std::span(&data, 1)) != sums->crc) continue;
      f.sums = *sums;
      f.sumsKnown = true;
      return Found(f, DataState::kVerified, *it,
                   zip64 ? kZip64DataDescriptorBytes : kDataDescriptorBytes);
    }
  }
  return Broken(f, start);
}

}  // namespace

std::optional<MemberSums> ReadDescriptor(VolumeReader& volume, std::uint64_t at, bool zip64) {
  return ParseDataDescriptor(
      ReadVolume(volume, at, zip64 ? kZip64DataDescriptorBytes : kDataDescriptorBytes), zip64);
}

std::optional<std::uint64_t> DescriptorLength(VolumeReader& volume, std::uint64_t at,
                                              const MemberSums& sums) {
  return DataDescriptorLength(ReadVolume(volume, at, kZip64DataDescriptorBytes), sums);
}

MemberFinding CheckMember(VolumeReader& volume, const LocalRecord& header,
                          const std::optional<MemberSums>& given,
                          const std::vector<std::uint64_t>& descriptors,
                          const DeepOptions& options) {
  MemberFinding f;
  f.header = header;
  if (given) {
    f.sums = *given;
    f.sumsKnown = true;
  } else if (!header.Streamed()) {
    f.sums = {header.crc, header.compressedSize, header.uncompressedSize};
    f.sumsKnown = true;
  }
  if (f.sumsKnown) {
    if (!Plausible(f.sums, header.method, header.flags)) return Broken(f, header.DataStart());
    return CheckKnown(volume, f, options);
  }
  // Some writers set the descriptor flag and still fill in the sums (Info-ZIP when it
  // encrypts): the descriptor at their end must then agree.
  if (header.compressedSize != 0) {
    MemberFinding local = f;
    local.sums = {header.crc, header.compressedSize, header.uncompressedSize};
    local.sumsKnown = true;
    if (Plausible(local.sums, header.method, header.flags)) {
      local = CheckKnown(volume, local, options);
      if (local.state != DataState::kBroken) return local;
    }
  }
  if ((header.flags & kFlagEncrypted) != 0) return Broken(f, header.DataStart());
  if (header.method == kMethodDeflated) return CheckStreamedDeflate(volume, f, options);
  if (header.method == kMethodStored) return CheckStreamedStored(volume, f, descriptors);
  return Broken(f, header.DataStart());
}

}  // namespace rozodo::carve
