#pragma once
// The fields a local header and a central header both hold, in the same order from the version
// needed on; the deep pass keeps them for every member it finds. MemberValues are the numbers
// alone, which the deep pass's index keeps without copying the name.
#include <cstdint>

#include "core/byte_buffer.h"

namespace rozodo::carve {

struct MemberValues {
  std::uint16_t versionNeeded = 20;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t modTime = 0;
  std::uint16_t modDate = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
};

struct MemberFields : MemberValues {
  core::ByteBuffer name;  // as stored, code page 936 unless the UTF-8 flag is set
};

// Reads them from `bytes` starting at `from` (offset 4 in a local header, 6 in a central one);
// a field past the end of `bytes` reads as 0.
void ReadMemberValues(core::ByteView bytes, std::size_t from, MemberValues& values);

}  // namespace rozodo::carve
