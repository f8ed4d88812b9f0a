/*
 * Reads a central directory header in steps that build on each other: its whole length from the
 * fixed fields, then a span whose name, extra fields and comment are views, then a record that
 * owns copies of them. A caller holding only the first 46 bytes can use the length to learn how
 * many to fetch. ZIP64 values are resolved in the span, so the record gets them already in place.
 * The views last only as long as the bytes they were parsed from.
 */
#include "carve/zip/central_header.h"

#include "carve/zip/extra_fields.h"

namespace rozodo::carve {

std::optional<std::size_t> CentralHeaderLength(core::ByteView fixed) {
  // Once 46 bytes are known to be there, the FieldAt calls here and in ParseCentralHeaderSpan can
  // be dereferenced without a test.
  if (fixed.size() < kCentralHeaderFixedBytes || SignatureAt(fixed, 0) != kCentralHeaderSignature)
    return std::nullopt;
  return kCentralHeaderFixedBytes + *FieldAt(fixed, 28, 2) + *FieldAt(fixed, 30, 2) +
         *FieldAt(fixed, 32, 2);
}

std::optional<CentralHeaderSpan> ParseCentralHeaderSpan(core::ByteView bytes) {
  const std::optional<std::size_t> length = CentralHeaderLength(bytes);
  if (!length || bytes.size() < *length) return std::nullopt;
  CentralHeaderSpan h;
  h.versionMadeBy = static_cast<std::uint16_t>(*FieldAt(bytes, 4, 2));
  // The fields shared with a local header start at 6 here, not at 4, because versionMadeBy comes
  // first.
  ReadMemberValues(bytes, 6, h.values);
  const auto nameLength = static_cast<std::size_t>(*FieldAt(bytes, 28, 2));
  const auto extraLength = static_cast<std::size_t>(*FieldAt(bytes, 30, 2));
  h.diskStart = static_cast<std::uint16_t>(*FieldAt(bytes, 34, 2));
  h.internalAttributes = static_cast<std::uint16_t>(*FieldAt(bytes, 36, 2));
  h.externalAttributes = static_cast<std::uint32_t>(*FieldAt(bytes, 38, 4));
  h.localOffset = *FieldAt(bytes, 42, 4);
  const core::ByteView rest =
      bytes.subspan(kCentralHeaderFixedBytes, *length - kCentralHeaderFixedBytes);
  h.name = rest.first(nameLength);
  h.extra = rest.subspan(nameLength, extraLength);
  h.comment = rest.subspan(nameLength + extraLength);
  MemberValues& v = h.values;
  // Asks only for values whose header field holds the marker: if the offset alone overflowed, it
  // is the first 8 bytes of the ZIP64 body.
  const Zip64Values z =
      ReadZip64Extra(h.extra, v.uncompressedSize == kValueInZip64,
                     v.compressedSize == kValueInZip64, h.localOffset == kValueInZip64);
  if (z.uncompressed) v.uncompressedSize = *z.uncompressed;
  if (z.compressed) v.compressedSize = *z.compressed;
  if (z.offset) h.localOffset = *z.offset;
  return h;
}

std::optional<CentralRecord> ParseCentralRecord(core::ByteView bytes, std::uint64_t at) {
  const std::optional<CentralHeaderSpan> h = ParseCentralHeaderSpan(bytes);
  if (!h) return std::nullopt;
  CentralRecord r;
  // Assigns the base part only; the variable fields are copied below.
  static_cast<MemberValues&>(r) = h->values;
  r.at = at;
  r.versionMadeBy = h->versionMadeBy;
  r.localOffset = h->localOffset;
  r.internalAttributes = h->internalAttributes;
  r.externalAttributes = h->externalAttributes;
  r.name.assign(h->name.begin(), h->name.end());
  r.extra.assign(h->extra.begin(), h->extra.end());
  r.comment.assign(h->comment.begin(), h->comment.end());
  return r;
}

}  // namespace rozodo::carve
