#pragma once
// Signatures of the ZIP records the carver recognises, as the little-endian 32-bit values of
// their first four bytes, and a bounds-checked reader of them.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/byte_buffer.h"

namespace rozodo::carve {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;      // 50 4B 03 04
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;    // 50 4B 01 02
inline constexpr std::uint32_t kEndRecordSignature = 0x06054B50;        // 50 4B 05 06
inline constexpr std::uint32_t kZip64EndRecordSignature = 0x06064B50;   // 50 4B 06 06
inline constexpr std::uint32_t kZip64EndLocatorSignature = 0x07064B50;  // 50 4B 06 07
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;   // 50 4B 07 08

// The 4 bytes at `offset` as a signature value; nothing when they do not all lie in `bytes`.
inline std::optional<std::uint32_t> SignatureAt(core::ByteView bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// An unsigned little-endian field of 1 to 8 bytes that lies wholly in `bytes`.
inline std::optional<std::uint64_t> FieldAt(core::ByteView bytes, std::size_t offset,
                                            std::size_t width) {
  if (offset > bytes.size() || bytes.size() - offset < width) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[offset + i];
  return value;
}

// Where the first `signature` lies in `bytes` at or after `from`; nothing when it is absent.
std::optional<std::size_t> FindSignature(core::ByteView bytes, std::uint32_t signature,
                                         std::size_t from = 0);

}  // namespace rozodo::carve
