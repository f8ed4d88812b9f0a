#pragma once
// The fields of a ZIP local file header that the extent walk and the preview read.
#include <cstdint>
#include <optional>

#include "core/byte_buffer.h"

namespace rozodo::carve {

inline constexpr std::size_t kLocalHeaderFixedBytes = 30;
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint16_t kFlagUtf8Name = 0x0800;        // general purpose bit 11
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;  // general purpose bit 3

struct LocalHeader {
  std::uint16_t flags = 0;           // general purpose bit flags, offset 6
  std::uint32_t nameLength = 0;      // offset 26
  std::uint32_t extraLength = 0;     // offset 28
  std::uint64_t compressedSize = 0;  // offset 18, or the ZIP64 extra field's value
  bool zip64Size = false;            // compressedSize came from the ZIP64 extra field

  // 30 + name + extra + compressed size: the distance to the next header when the data
  // follows directly and no data descriptor follows it.
  std::uint64_t EntryLength() const {
    return kLocalHeaderFixedBytes + nameLength + extraLength + compressedSize;
  }
};

// Reads the header whose signature is at the first byte of `bytes` (the signature itself is not
// checked). Nothing when the 30 fixed bytes are not all present. A compressed size of
// FF FF FF FF is replaced by the ZIP64 extra field's compressed size when that field lies
// within `bytes`; otherwise it stays 4294967295.
std::optional<LocalHeader> ReadLocalHeader(core::ByteView bytes);

}  // namespace rozodo::carve
