/*
 * Searches a byte range for a record signature and returns its position counted from the start of
 * the range, not from where the search began.
 */
#include "carve/zip_records.h"

#include <cstring>

namespace rozodo::carve {

std::optional<std::size_t> FindSignature(core::ByteView bytes, std::uint32_t signature,
                                         std::size_t from) {
  // Also keeps the subtraction below from wrapping around.
  if (from >= bytes.size()) return std::nullopt;
  // Lowest byte first, whatever the host's byte order: 0x04034B50 becomes 50 4B 03 04.
  const std::uint8_t pattern[4] = {
      static_cast<std::uint8_t>(signature), static_cast<std::uint8_t>(signature >> 8),
      static_cast<std::uint8_t>(signature >> 16), static_cast<std::uint8_t>(signature >> 24)};
  const void* hit = memmem(bytes.data() + from, bytes.size() - from, pattern, sizeof pattern);
  if (hit == nullptr) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
}

}  // namespace rozodo::carve
