/*
 * Looks up two digits for each byte, high half first, so 0x4B gives "4" and then "B".
 */
#include "convert/hex_text.h"

namespace rozodo::convert {

std::string HexOfBytes(core::ByteView bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 0x0F]);
  }
  return text;
}

}  // namespace rozodo::convert
