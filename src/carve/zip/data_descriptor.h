#pragma once
// The ZIP data descriptor: the CRC-32 and sizes that follow a streamed member's data (general
// purpose bit 3), with or without its signature, with 4-byte sizes or 8-byte ones (ZIP64).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/byte_buffer.h"

namespace rozodo::carve {

// Sizes and CRC-32 of a member as another record gives them (a central header, a data
// descriptor): what a streamed member's local header leaves out.
struct MemberSums {
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
};

// The sums of the descriptor whose signature is at the first byte of `bytes`: 4-byte sizes, or
// 8-byte ones when `zip64`; nothing when the signature is not there or the descriptor is cut.
std::optional<MemberSums> ParseDataDescriptor(core::ByteView bytes, bool zip64);

// The length of a descriptor at the first byte of `bytes` that carries `sums` (with or without
// its signature, with 4- or 8-byte sizes); nothing when none does. 4-byte sizes hold the low
// 32 bits of larger ones.
std::optional<std::size_t> DataDescriptorLength(core::ByteView bytes, const MemberSums& sums);

}  // namespace rozodo::carve
