/*
 * Reads ZIP headers in two steps: the fixed part gives the whole length, then the variable part
 * can be read. Local headers must also pass plausibility checks, once on the fixed fields and once
 * on the full record; a failure at either step yields nothing.
 */
#include "carve/deep/check/volume_records.h"

namespace rozodo::carve {

std::optional<std::size_t> LocalHeaderLength(core::ByteView fixed) {
  if (SignatureAt(fixed, 0) != kLocalHeaderSignature) return std::nullopt;
  const std::optional<LocalHeader> header = ParseLocalHeader(fixed);
  if (!header || !PlausibleLocalHeader(*header)) return std::nullopt;
  return header->Length();
}

std::optional<LocalRecord> ParsePlausibleLocalRecord(core::ByteView bytes, std::uint64_t at) {
  std::optional<LocalRecord> record = ParseLocalRecord(bytes, at);
  if (!record || !PlausibleLocalRecord(*record)) return std::nullopt;
  return record;
}

// The second read starts at the header again, so the parser gets one contiguous record with its
// fixed bytes included.
std::optional<LocalRecord> ReadLocalRecord(VolumeReader& volume, std::uint64_t at) {
  const std::optional<std::size_t> length =
      LocalHeaderLength(ReadVolume(volume, at, kLocalHeaderFixedBytes));
  if (!length) return std::nullopt;
  return ParsePlausibleLocalRecord(ReadVolume(volume, at, *length), at);
}

std::optional<CentralRecord> ReadCentralRecord(VolumeReader& volume, std::uint64_t at) {
  core::ByteBuffer bytes = ReadVolume(volume, at, kCentralHeaderFixedBytes);
  const std::optional<std::size_t> length = CentralHeaderLength(bytes);
  if (!length) return std::nullopt;
  // The rest is read on its own: the fixed bytes are not read twice.
  const core::ByteBuffer rest =
      ReadVolume(volume, at + kCentralHeaderFixedBytes, *length - kCentralHeaderFixedBytes);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  // Unlike a local header, this one gets no separate plausibility check here.
  return ParseCentralRecord(bytes, at);
}

}  // namespace rozodo::carve
