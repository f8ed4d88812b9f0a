#pragma once
// An owned, length-tracked sequence of bytes, and a non-owning view of one.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rozodo::core {

using ByteBuffer = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline ByteBuffer ToBuffer(std::string_view text) {
  ByteView v = AsBytes(text);
  return {v.begin(), v.end()};
}

}  // namespace rozodo::core
