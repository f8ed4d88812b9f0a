#pragma once
// Signatures of the ZIP records the carver recognises, as the little-endian 32-bit values of
// their first four bytes. Fields are read with the bounds-checked readers of
// convert/little_endian.h.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "convert/little_endian.h"
#include "core/byte_buffer.h"

namespace rozodo::carve {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;      // 50 4B 03 04
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;    // 50 4B 01 02
inline constexpr std::uint32_t kEndRecordSignature = 0x06054B50;        // 50 4B 05 06
inline constexpr std::uint32_t kZip64EndRecordSignature = 0x06064B50;   // 50 4B 06 06
inline constexpr std::uint32_t kZip64EndLocatorSignature = 0x07064B50;  // 50 4B 06 07
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;   // 50 4B 07 08

using convert::FieldAt;
using convert::SignatureAt;

// Where the first `signature` lies in `bytes` at or after `from`; nothing when it is absent.
std::optional<std::size_t> FindSignature(core::ByteView bytes, std::uint32_t signature,
                                         std::size_t from = 0);

}  // namespace rozodo::carve
