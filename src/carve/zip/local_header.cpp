/*
 * Reads local headers at two depths and judges whether they look real. The light path decodes the
 * 30 fixed bytes and can replace an overflowed compressed size; it does not check the signature,
 * so the caller must know that one is there. The full path checks it, needs the name and extra
 * fields whole in the view, and gives either views or an owned copy. The plausibility tests share
 * one set of rules, and those for whole headers also look at the name's bytes.
 */
#include "carve/zip/local_header.h"

#include <algorithm>

#include "carve/zip/extra_fields.h"

namespace rozodo::carve {

namespace {

constexpr std::size_t kLongestName = 4096;
constexpr std::uint16_t kLargestVersion = 63;

bool KnownMethod(std::uint16_t method) {
  switch (method) {
    case 0:
    case 1:
    case 6:
    case 8:
    case 9:
    case 12:
    case 14:
    case 19:
    case 93:
    case 95:
    case 96:
    case 97:
    case 98:
    case 99:
      return true;
    default:
      return false;
  }
}

bool PlausibleFields(std::uint16_t versionNeeded, std::uint16_t method, std::size_t nameLength) {
  // Only the low byte is compared as the version: 0x0314 counts as 20 and passes.
  if ((versionNeeded & 0xFF) > kLargestVersion || !KnownMethod(method)) return false;
  return nameLength != 0 && nameLength <= kLongestName;
}

}  // namespace

std::optional<LocalHeader> ParseLocalHeader(core::ByteView bytes) {
  if (bytes.size() < kLocalHeaderFixedBytes) return std::nullopt;
  LocalHeader header;
  header.versionNeeded = static_cast<std::uint16_t>(*FieldAt(bytes, 4, 2));
  header.flags = static_cast<std::uint16_t>(*FieldAt(bytes, 6, 2));
  header.method = static_cast<std::uint16_t>(*FieldAt(bytes, 8, 2));
  header.crc = static_cast<std::uint32_t>(*FieldAt(bytes, 14, 4));
  header.compressedSize = *FieldAt(bytes, 18, 4);
  header.uncompressedSize = *FieldAt(bytes, 22, 4);
  header.nameLength = static_cast<std::uint32_t>(*FieldAt(bytes, 26, 2));
  header.extraLength = static_cast<std::uint32_t>(*FieldAt(bytes, 28, 2));
  return header;
}

std::uint16_t CutLocalHeaderFlags(core::ByteView bytes) {
  // Uses the reader that accepts missing bytes, since ParseLocalHeader gives nothing for fewer
  // than 30.
  return static_cast<std::uint16_t>(convert::FieldValueAt(bytes, 6, 2));
}

std::optional<LocalHeader> ReadLocalHeader(core::ByteView bytes) {
  std::optional<LocalHeader> header = ParseLocalHeader(bytes);
  // Only the compressed size matters here, as EntryLength is built on it; an overflowed
  // uncompressed size is left at its marker.
  if (!header || header->compressedSize != kValueInZip64) return header;
  const std::size_t extraAt = kLocalHeaderFixedBytes + header->nameLength;
  // The name may run past the view, and subspan must not start beyond the end.
  if (extraAt > bytes.size()) return header;
  const core::ByteView extra = bytes.subspan(extraAt).first(
      std::min<std::size_t>(header->extraLength, bytes.size() - extraAt));
  // Extra fields that are cut short are not searched at all, so the size keeps its marker.
  if (extra.size() != header->extraLength) return header;
  // The ZIP64 field of a local header holds the uncompressed size, then the compressed one.
  if (const auto size = ReadZip64Extra(extra, true, true, false).compressed) {
    // Comes from bytes 8 to 15 of the ZIP64 body; a body with a single 8-byte value does not get
    // here.
    header->compressedSize = *size;
    header->zip64Size = true;
  }
  return header;
}

std::optional<LocalHeaderSpan> ParseLocalHeaderSpan(core::ByteView bytes) {
  if (SignatureAt(bytes, 0) != kLocalHeaderSignature) return std::nullopt;
  const std::optional<LocalHeader> fixed = ParseLocalHeader(bytes);
  // Length() includes the name and extra fields, so the subspans below stay in range: a name of 9
  // and extra fields of 20 need 59 bytes.
  if (!fixed || bytes.size() < fixed->Length()) return std::nullopt;
  LocalHeaderSpan h;
  ReadMemberValues(bytes, 4, h.values);
  h.name = bytes.subspan(kLocalHeaderFixedBytes, fixed->nameLength);
  h.extra = bytes.subspan(kLocalHeaderFixedBytes + fixed->nameLength, fixed->extraLength);
  MemberValues& v = h.values;
  if (v.compressedSize == kValueInZip64 || v.uncompressedSize == kValueInZip64) {
    // A local header's ZIP64 field holds both sizes, whichever overflowed.
    const Zip64Values z = ReadZip64Extra(h.extra, true, true, false);
    // Both or neither: with only one value in the field, both sizes stay as the header holds them,
    // marker included, and `zip64` stays false.
    if (z.uncompressed && z.compressed) {
      v.uncompressedSize = *z.uncompressed;
      v.compressedSize = *z.compressed;
      h.zip64 = true;
    }
  }
  return h;
}

std::optional<LocalRecord> ParseLocalRecord(core::ByteView bytes, std::uint64_t at) {
  const std::optional<LocalHeaderSpan> h = ParseLocalHeaderSpan(bytes);
  if (!h) return std::nullopt;
  LocalRecord r;
  // Sets the base part only; the name and extra fields are copied below, so the record does not
  // depend on `bytes` afterwards.
  static_cast<MemberValues&>(r) = h->values;
  r.at = at;
  r.zip64 = h->zip64;
  r.name.assign(h->name.begin(), h->name.end());
  r.extra.assign(h->extra.begin(), h->extra.end());
  return r;
}

bool PlausibleLocalHeader(const LocalHeader& header) {
  // The fixed fields give the name's length but not its bytes, so a zero byte in the name goes
  // unnoticed here.
  return PlausibleFields(header.versionNeeded, header.method, header.nameLength);
}

bool PlausibleLocalRecord(const LocalRecord& record) {
  return PlausibleFields(record.versionNeeded, record.method, record.name.size()) &&
         std::find(record.name.begin(), record.name.end(), 0) == record.name.end();
}

bool PlausibleLocalHeaderSpan(const LocalHeaderSpan& header) {
  return PlausibleFields(header.values.versionNeeded, header.values.method, header.name.size()) &&
         std::find(header.name.begin(), header.name.end(), 0) == header.name.end();
}

}  // namespace rozodo::carve
