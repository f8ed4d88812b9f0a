#include "carve/zip/local_header.h"

#include <algorithm>

#include "carve/zip/format.h"

namespace rozodo::carve {

namespace {

constexpr std::uint32_t kSizeInZip64 = 0xFFFFFFFFu;

// The ZIP64 extra field of a local header holds the uncompressed size, then the compressed
// size, 8 bytes each; other extra fields are skipped by their own length.
std::optional<std::uint64_t> Zip64CompressedSize(core::ByteView extra) {
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const auto id = *FieldAt(extra, at, 2);
    const auto size = *FieldAt(extra, at + 2, 2);
    if (extra.size() - at - 4 < size) return std::nullopt;
    if (id == kZip64ExtraId) {
      if (size < 16) return std::nullopt;
      return FieldAt(extra, at + 4 + 8, 8);
    }
    at += 4 + size;
  }
  return std::nullopt;
}

}  // namespace

std::optional<LocalHeader> ReadLocalHeader(core::ByteView bytes) {
  if (bytes.size() < kLocalHeaderFixedBytes) return std::nullopt;
  LocalHeader header;
  header.flags = static_cast<std::uint16_t>(*FieldAt(bytes, 6, 2));
  header.compressedSize = *FieldAt(bytes, 18, 4);
  header.nameLength = static_cast<std::uint32_t>(*FieldAt(bytes, 26, 2));
  header.extraLength = static_cast<std::uint32_t>(*FieldAt(bytes, 28, 2));
  if (header.compressedSize == kSizeInZip64) {
    const std::size_t extraAt = kLocalHeaderFixedBytes + header.nameLength;
    if (extraAt <= bytes.size()) {
      const core::ByteView extra = bytes.subspan(extraAt).first(
          std::min<std::size_t>(header.extraLength, bytes.size() - extraAt));
      if (extra.size() == header.extraLength) {
        if (auto size = Zip64CompressedSize(extra)) {
          header.compressedSize = *size;
          header.zip64Size = true;
        }
      }
    }
  }
  return header;
}

}  // namespace rozodo::carve
