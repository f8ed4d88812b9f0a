/*
 * Decodes the numeric fields that local and central headers share at fixed distances from one
 * starting offset, so that offset is all that tells the two header kinds apart.
 */
#include "carve/zip/member_fields.h"

#include "carve/zip/format.h"

namespace rozodo::carve {

namespace {

// A field only partly inside `bytes` gives 0 rather than its first bytes, since FieldAt refuses it
// whole.
std::uint64_t Field(core::ByteView bytes, std::size_t at, std::size_t width) {
  return FieldAt(bytes, at, width).value_or(0);
}

}  // namespace

void ReadMemberValues(core::ByteView bytes, std::size_t from, MemberValues& f) {
  f.versionNeeded = static_cast<std::uint16_t>(Field(bytes, from, 2));
  f.flags = static_cast<std::uint16_t>(Field(bytes, from + 2, 2));
  f.method = static_cast<std::uint16_t>(Field(bytes, from + 4, 2));
  f.modTime = static_cast<std::uint16_t>(Field(bytes, from + 6, 2));
  f.modDate = static_cast<std::uint16_t>(Field(bytes, from + 8, 2));
  f.crc = static_cast<std::uint32_t>(Field(bytes, from + 10, 4));
  // Both sizes are 4 bytes wide here, so a ZIP64 marker of 0xFFFFFFFF is kept as that number.
  f.compressedSize = Field(bytes, from + 14, 4);
  f.uncompressedSize = Field(bytes, from + 18, 4);
}

}  // namespace rozodo::carve
