#pragma once
#include <string>

#include "core/byte_buffer.h"

namespace rozodo::convert {

// Upper-case hex, two digits per byte, no separators: {0x50,0x4B,0x03,0x04} -> "504B0304".
std::string HexOfBytes(core::ByteView bytes);

}  // namespace rozodo::convert
