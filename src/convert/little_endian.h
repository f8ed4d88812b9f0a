#pragma once
// The one bounds-checked reader of little-endian fields in raw bytes (boot records, ZIP
// records). Every read names the field's offset and width and never touches a byte outside
// the view it is given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/byte_buffer.h"

namespace rozodo::convert {

// The unsigned field of `width` bytes (1 to 8) at `offset`, when it lies wholly in `bytes`.
inline std::optional<std::uint64_t> FieldAt(core::ByteView bytes, std::size_t offset,
                                            std::size_t width) {
  if (offset > bytes.size() || bytes.size() - offset < width) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[offset + i];
  return value;
}

// The 4 bytes at `offset` as a record signature value (50 4B 03 04 reads 0x04034B50).
inline std::optional<std::uint32_t> SignatureAt(core::ByteView bytes, std::size_t offset) {
  const std::optional<std::uint64_t> value = FieldAt(bytes, offset, 4);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// The field of `width` bytes (1 to 4) at `offset` decoded from whatever part of it lies inside
// `bytes` (nothing inside gives 0), as a field cut off at the end of the data is read. Equal to
// LittleEndianFieldValue(HexOfBytes(that part)) for every input; hot paths use this one.
inline std::int64_t FieldValueAt(core::ByteView bytes, std::size_t offset, std::size_t width) {
  if (offset >= bytes.size()) return 0;
  const std::size_t present = std::min(width, bytes.size() - offset);
  std::uint32_t value = 0;
  for (std::size_t i = present; i-- > 0;) value = (value << 8) | bytes[offset + i];
  return value;
}

}  // namespace rozodo::convert
