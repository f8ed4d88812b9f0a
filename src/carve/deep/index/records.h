#pragma once
// The deep pass's index of a volume: one small fixed record for every ZIP record signature that
// stands at a record it can read whole, kept in volume order. Names are not kept, only a keyed
// 64-bit hash of them (name_key.h): two members are the same member when their names hash alike
// and every other field agrees, and a volume of millions of members fits in a bounded index. The
// bytes themselves are read again only for the few records that end up in a saved archive.
#include <cstdint>

#include "carve/zip/data_descriptor.h"
#include "carve/zip/format.h"
#include "carve/zip/member_fields.h"

namespace rozodo::carve {

// Volume bytes [begin, end).
struct ByteRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t size() const { return end - begin; }
  bool operator==(const ByteRange&) const = default;
};

// A local header whose fields are those of a real one (PlausibleLocalRecord).
struct LocalEntry {
  std::uint64_t at = 0;  // volume byte of the signature
  std::uint64_t nameKey = 0;
  MemberValues values;  // sizes from the ZIP64 extra field where the header points there
  std::uint16_t nameLength = 0;
  std::uint16_t extraLength = 0;
  bool zip64 = false;

  std::uint64_t HeaderLength() const { return kLocalHeaderFixedBytes + nameLength + extraLength; }
  std::uint64_t DataStart() const { return at + HeaderLength(); }
  bool Streamed() const { return (values.flags & kFlagDataDescriptor) != 0; }
  MemberSums Sums() const { return {values.crc, values.compressedSize, values.uncompressedSize}; }
};

// A central directory header read whole.
struct CentralEntry {
  std::uint64_t at = 0;
  std::uint64_t nameKey = 0;
  MemberValues values;  // ZIP64 values put in place
  std::uint64_t localOffset = 0;
  std::uint32_t length = 0;  // the whole header: fixed bytes, name, extra fields, comment
  std::uint16_t versionMadeBy = 0;
  std::uint16_t nameLength = 0;

  std::uint64_t End() const { return at + length; }
  MemberSums Sums() const { return {values.crc, values.compressedSize, values.uncompressedSize}; }
};

// An end of central directory record whose comment lies whole on the volume, with the ZIP64 end
// record's values in place where a locator and a ZIP64 end record stand before it.
struct EndEntry {
  std::uint64_t at = 0;
  std::uint64_t recordsAt = 0;  // the ZIP64 end record when there is one, else `at`
  std::uint64_t entries = 0;
  std::uint64_t directorySize = 0;
  std::uint64_t directoryOffset = 0;
  std::uint32_t length = 0;  // 22 fixed bytes and the comment
  std::uint16_t commentLength = 0;

  std::uint64_t End() const { return at + length; }
};

// A data descriptor signature and the bytes after it: its CRC-32 and either two 4-byte sizes or
// two 8-byte ones (which one only its member can tell).
struct DescriptorEntry {
  std::uint64_t at = 0;
  std::uint8_t bytes[kZip64DataDescriptorBytes] = {};  // from the signature on
  std::uint8_t available = 0;                          // of them inside the volume
};

}  // namespace rozodo::carve
