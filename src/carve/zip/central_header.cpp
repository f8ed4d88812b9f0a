#include "carve/zip/central_header.h"

#include "carve/zip/extra_fields.h"

namespace rozodo::carve {

std::optional<std::size_t> CentralHeaderLength(core::ByteView fixed) {
  if (fixed.size() < kCentralHeaderFixedBytes || SignatureAt(fixed, 0) != kCentralHeaderSignature)
    return std::nullopt;
  return kCentralHeaderFixedBytes + *FieldAt(fixed, 28, 2) + *FieldAt(fixed, 30, 2) +
         *FieldAt(fixed, 32, 2);
}

std::optional<CentralRecord> ParseCentralRecord(core::ByteView bytes, std::uint64_t at) {
  const std::optional<std::size_t> length = CentralHeaderLength(bytes);
  if (!length || bytes.size() < *length) return std::nullopt;
  CentralRecord r;
  r.at = at;
  r.versionMadeBy = static_cast<std::uint16_t>(*FieldAt(bytes, 4, 2));
  ReadMemberFields(bytes, 6, r);
  const auto nameLength = static_cast<std::size_t>(*FieldAt(bytes, 28, 2));
  const auto extraLength = static_cast<std::size_t>(*FieldAt(bytes, 30, 2));
  r.internalAttributes = static_cast<std::uint16_t>(*FieldAt(bytes, 36, 2));
  r.externalAttributes = static_cast<std::uint32_t>(*FieldAt(bytes, 38, 4));
  r.localOffset = *FieldAt(bytes, 42, 4);
  const core::ByteView rest =
      bytes.subspan(kCentralHeaderFixedBytes, *length - kCentralHeaderFixedBytes);
  const core::ByteView name = rest.first(nameLength);
  const core::ByteView extra = rest.subspan(nameLength, extraLength);
  const core::ByteView comment = rest.subspan(nameLength + extraLength);
  r.name.assign(name.begin(), name.end());
  r.extra.assign(extra.begin(), extra.end());
  r.comment.assign(comment.begin(), comment.end());
  const Zip64Values z =
      ReadZip64Extra(r.extra, r.uncompressedSize == kValueInZip64,
                     r.compressedSize == kValueInZip64, r.localOffset == kValueInZip64);
  if (z.uncompressed) r.uncompressedSize = *z.uncompressed;
  if (z.compressed) r.compressedSize = *z.compressed;
  if (z.offset) r.localOffset = *z.offset;
  return r;
}

}  // namespace rozodo::carve
