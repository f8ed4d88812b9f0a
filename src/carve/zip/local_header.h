#pragma once
// The ZIP local file header: its fixed fields, and the whole header with its name and extra
// fields. The plain walk reads the fixed fields only (their lengths take it to the next header);
// the deep pass reads whole headers, and judges with PlausibleLocalRecord whether a signature
// it met stands at a real header.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "carve/zip/format.h"
#include "carve/zip/member_fields.h"
#include "core/byte_buffer.h"

namespace rozodo::carve {

// The fixed fields, sizes as the header holds them unless the plain walk's ZIP64 reading
// replaced the compressed one (zip64Size).
struct LocalHeader {
  std::uint16_t versionNeeded = 0;     // offset 4
  std::uint16_t flags = 0;             // general purpose bit flags, offset 6
  std::uint16_t method = 0;            // offset 8
  std::uint32_t crc = 0;               // offset 14
  std::uint64_t compressedSize = 0;    // offset 18, or the ZIP64 extra field's value
  std::uint64_t uncompressedSize = 0;  // offset 22
  std::uint32_t nameLength = 0;        // offset 26
  std::uint32_t extraLength = 0;       // offset 28
  bool zip64Size = false;              // compressedSize came from the ZIP64 extra field

  // The header's own length: the fixed bytes, the name and the extra fields.
  std::size_t Length() const { return kLocalHeaderFixedBytes + nameLength + extraLength; }
  // 30 + name + extra + compressed size: the distance to the next header when the data
  // follows directly and no data descriptor follows it.
  std::uint64_t EntryLength() const { return Length() + compressedSize; }
};

// The fixed fields of the header whose signature is at the first byte of `bytes` (the signature
// itself is not checked); nothing when the 30 fixed bytes are not all present.
std::optional<LocalHeader> ParseLocalHeader(core::ByteView bytes);

// The plain walk's reading: the fixed fields, and a compressed size of FF FF FF FF replaced by
// the ZIP64 extra field's compressed size when that field lies within `bytes`; otherwise it
// stays 4294967295.
std::optional<LocalHeader> ReadLocalHeader(core::ByteView bytes);

// The flags field of a header cut within its fixed bytes, as far as its bytes are there.
std::uint16_t CutLocalHeaderFlags(core::ByteView bytes);

// A whole local header where it lies: its values, and its name and extra fields as views into
// the bytes it was parsed from. The deep pass's index parses millions of headers and keeps
// none of their names, so nothing is copied here.
struct LocalHeaderSpan {
  MemberValues values;
  core::ByteView name;
  core::ByteView extra;
  bool zip64 = false;  // the sizes came from a ZIP64 extra field
  std::size_t Length() const { return kLocalHeaderFixedBytes + name.size() + extra.size(); }
};

// The header whose signature is at the first byte of `bytes`; nothing when the signature is not
// there or the header is not whole within `bytes`. When either size is FF FF FF FF, both come
// from the ZIP64 extra field if it holds both.
std::optional<LocalHeaderSpan> ParseLocalHeaderSpan(core::ByteView bytes);

// A whole local header, every field.
struct LocalRecord : MemberFields {
  std::uint64_t at = 0;  // volume byte of the signature
  bool zip64 = false;    // the sizes came from a ZIP64 extra field
  core::ByteBuffer extra;

  std::uint64_t DataStart() const {
    return at + kLocalHeaderFixedBytes + name.size() + extra.size();
  }
  bool Streamed() const { return (flags & kFlagDataDescriptor) != 0; }
};

// The same header copied out, `at` its position on the volume.
std::optional<LocalRecord> ParseLocalRecord(core::ByteView bytes, std::uint64_t at);

// Whether the fields are those of a real header: a known method, a version a ZIP writer would
// need, a name of 1 to 4096 bytes. Stray signatures in other data rarely pass.
bool PlausibleLocalHeader(const LocalHeader& header);
// The same for a whole header, whose name must also hold no zero byte.
bool PlausibleLocalRecord(const LocalRecord& record);
bool PlausibleLocalHeaderSpan(const LocalHeaderSpan& header);

}  // namespace rozodo::carve
