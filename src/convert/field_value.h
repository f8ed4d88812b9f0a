#pragma once
// Little-endian header fields. A 4-byte field gives its exact unsigned value (0 to 4294967295),
// so header walks always advance and partition counts of 1 TiB and more read correctly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/byte_buffer.h"

namespace rozodo::convert {

// Decodes the hex text of one field as HexOfBytes made it. Only the first four bytes count;
// a field cut short decodes from the bytes present, an empty text as 0.
std::int64_t LittleEndianFieldValue(std::string_view hex);

// The same value read straight from bytes: the field of `width` bytes (1 to 4) at `offset`,
// decoded from whatever part of it lies inside `data` (nothing inside gives 0). Equal to
// LittleEndianFieldValue(HexOfBytes(that part)) for every input; the hot paths use this one.
inline std::int64_t FieldValueAt(core::ByteView data, std::size_t offset, std::size_t width) {
  if (offset >= data.size()) return 0;
  const std::size_t present = std::min(width, data.size() - offset);
  std::uint32_t value = 0;
  for (std::size_t i = present; i-- > 0;) value = (value << 8) | data[offset + i];
  return value;
}

}  // namespace rozodo::convert
