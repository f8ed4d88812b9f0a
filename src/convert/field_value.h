#pragma once
// Little-endian header fields. A 4-byte field gives its exact unsigned value (0 to 4294967295),
// so header walks always advance and partition counts of 1 TiB and more read correctly.
#include <cstdint>
#include <string_view>

#include "convert/little_endian.h"

namespace rozodo::convert {

// Decodes the hex text of one field as HexOfBytes made it. Only the first four bytes count;
// a field cut short decodes from the bytes present, an empty text as 0.
std::int64_t LittleEndianFieldValue(std::string_view hex);

}  // namespace rozodo::convert
