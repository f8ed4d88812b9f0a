#pragma once
// The ZIP central directory header: its length from the fixed fields, and the whole header with
// every field, the ZIP64 extra field's values put in place of those that overflowed.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "carve/zip/format.h"
#include "carve/zip/member_fields.h"
#include "core/byte_buffer.h"

namespace rozodo::carve {

struct CentralRecord : MemberFields {
  std::uint64_t at = 0;
  std::uint16_t versionMadeBy = 0;
  std::uint64_t localOffset = 0;
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
  core::ByteBuffer extra;
  core::ByteBuffer comment;

  std::uint64_t End() const {
    return at + kCentralHeaderFixedBytes + name.size() + extra.size() + comment.size();
  }
};

// A whole central header where it lies, its variable fields as views into the bytes it was
// parsed from (see LocalHeaderSpan).
struct CentralHeaderSpan {
  MemberValues values;
  std::uint16_t versionMadeBy = 0;
  std::uint64_t localOffset = 0;
  std::uint16_t diskStart = 0;
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
  core::ByteView name;
  core::ByteView extra;
  core::ByteView comment;
  std::size_t Length() const {
    return kCentralHeaderFixedBytes + name.size() + extra.size() + comment.size();
  }
};

// The header's whole length (fixed bytes, name, extra fields, comment) from its first 46 bytes;
// nothing when they are not all there or the signature is not a central header's.
std::optional<std::size_t> CentralHeaderLength(core::ByteView fixed);

// The header whose signature is at the first byte of `bytes`, `at` its position on the volume;
// nothing when the signature is not there or the header is not whole within `bytes`.
std::optional<CentralRecord> ParseCentralRecord(core::ByteView bytes, std::uint64_t at);
std::optional<CentralHeaderSpan> ParseCentralHeaderSpan(core::ByteView bytes);

}  // namespace rozodo::carve
