/*
 * Finds a four-byte signature in a view, through memmem where the C library has it and through a
 * memchr and memcmp loop on Windows.
 */
#include "carve/zip/format.h"

#include <cstring>

namespace rozodo::carve {

std::optional<std::size_t> FindSignature(core::ByteView bytes, std::uint32_t signature,
                                         std::size_t from) {
  // Covers an empty view too, and keeps the size subtraction below from wrapping.
  if (from >= bytes.size()) return std::nullopt;
  // Lowest byte first, as the records store it: 0x04034B50 becomes 50 4B 03 04 whatever the
  // machine's byte order.
  const std::uint8_t pattern[4] = {
      static_cast<std::uint8_t>(signature), static_cast<std::uint8_t>(signature >> 8),
      static_cast<std::uint8_t>(signature >> 16), static_cast<std::uint8_t>(signature >> 24)};
#ifdef _WIN32
  // The Windows C library has no memmem: memchr finds each candidate first byte.
  const std::uint8_t* at = bytes.data() + from;
  const std::uint8_t* const end = bytes.data() + bytes.size();
  while (end - at >= static_cast<std::ptrdiff_t>(sizeof pattern)) {
    // Tries only places with room for all four bytes (with 10 bytes left, the first 7), so memcmp
    // never reads past the end.
    at = static_cast<const std::uint8_t*>(
        std::memchr(at, pattern[0], static_cast<std::size_t>(end - at) - sizeof pattern + 1));
    if (at == nullptr) return std::nullopt;
    if (std::memcmp(at, pattern, sizeof pattern) == 0) {
      return static_cast<std::size_t>(at - bytes.data());
    }
    // One byte on, not four: in 50 50 4B 03 04 the signature starts right after the false
    // candidate.
    ++at;
  }
  return std::nullopt;
#else
  const void* hit = memmem(bytes.data() + from, bytes.size() - from, pattern, sizeof pattern);
  if (hit == nullptr) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
#endif
}

}  // namespace rozodo::carve
