#pragma once
// Builds ZIP records byte by byte inside a volume image, for the carving tests: local entries
// whose lengths are chosen to land the walk where a test needs it, and central directories and
// end records that are complete, incomplete or deliberately inconsistent.
#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_buffer.h"

namespace rozodo::testing {

inline void PutLE(core::ByteBuffer& image, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    image.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void PutBytes(core::ByteBuffer& image, std::size_t at, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    image.at(at + i) = static_cast<std::uint8_t>(bytes[i]);
}

inline const std::string kLocalSig("PK\x03\x04", 4);
inline const std::string kCentralSig("PK\x01\x02", 4);
inline const std::string kEndSig("PK\x05\x06", 4);

struct LocalEntry {
  std::string name = "file.txt";
  std::uint64_t dataSize = 0;  // bytes of data written after the header
  std::string extra = {};
  std::uint32_t sizeField = 0;  // the compressed size field; dataSize when left 0
  std::uint16_t flags = 0;
};

// A local header, its name, extra field and `dataSize` bytes of filler that hold no signature.
// Returns the position after the data.
inline std::size_t PutLocalEntry(core::ByteBuffer& image, std::size_t at, const LocalEntry& entry) {
  PutBytes(image, at, kLocalSig);
  PutLE(image, at + 4, 20, 2);
  PutLE(image, at + 6, entry.flags, 2);
  PutLE(image, at + 18, entry.sizeField != 0 ? entry.sizeField : entry.dataSize, 4);
  PutLE(image, at + 22, entry.sizeField != 0 ? entry.sizeField : entry.dataSize, 4);
  PutLE(image, at + 26, entry.name.size(), 2);
  PutLE(image, at + 28, entry.extra.size(), 2);
  PutBytes(image, at + 30, entry.name);
  PutBytes(image, at + 30 + entry.name.size(), entry.extra);
  const std::size_t data = at + 30 + entry.name.size() + entry.extra.size();
  for (std::size_t i = 0; i < entry.dataSize; ++i)
    image.at(data + i) = static_cast<std::uint8_t>('a' + i % 26);
  return data + entry.dataSize;
}

// A ZIP64 extra field of a local header: uncompressed size, then compressed size.
inline std::string Zip64Extra(std::uint64_t size) {
  core::ByteBuffer bytes(20);
  PutLE(bytes, 0, 0x0001, 2);
  PutLE(bytes, 2, 16, 2);
  PutLE(bytes, 4, size, 8);
  PutLE(bytes, 12, size, 8);
  return {bytes.begin(), bytes.end()};
}

struct DirectoryLayout {
  std::size_t directoryStart = 0;
  std::size_t endRecord = 0;  // where the end record begins
  std::size_t lastByte = 0;   // last byte of the end record's comment
};

struct DirectoryOptions {
  std::uint16_t commentLength = 0;
  bool zip64 = false;            // ZIP64 end record and locator; the end record holds FF FF FF FF
  std::int64_t offsetError = 0;  // added to the recorded directory offset
  std::int64_t sizeError = 0;    // added to the recorded directory size
};

// Central directory headers for `names`, then (optionally ZIP64 records and) the end record.
// The recorded offset is counted from `archiveStart`.
inline DirectoryLayout PutDirectory(core::ByteBuffer& image, std::size_t archiveStart,
                                    std::size_t at, const std::vector<std::string>& names,
                                    const DirectoryOptions& options = {}) {
  DirectoryLayout layout{at, 0, 0};
  std::size_t pos = at;
  for (const std::string& name : names) {
    PutBytes(image, pos, kCentralSig);
    PutLE(image, pos + 28, name.size(), 2);
    PutBytes(image, pos + 46, name);
    pos += 46 + name.size();
  }
  const std::uint64_t size = pos - at + static_cast<std::uint64_t>(options.sizeError);
  const std::uint64_t offset = at - archiveStart + static_cast<std::uint64_t>(options.offsetError);
  if (options.zip64) {
    PutBytes(image, pos, std::string("PK\x06\x06", 4));
    PutLE(image, pos + 4, 44, 8);
    PutLE(image, pos + 40, size, 8);
    PutLE(image, pos + 48, offset, 8);
    PutBytes(image, pos + 56, std::string("PK\x06\x07", 4));
    PutLE(image, pos + 56 + 8, pos - archiveStart, 8);
    pos += 56 + 20;
  }
  layout.endRecord = pos;
  PutBytes(image, pos, kEndSig);
  PutLE(image, pos + 8, names.size(), 2);
  PutLE(image, pos + 10, names.size(), 2);
  PutLE(image, pos + 12, options.zip64 ? 0xFFFFFFFFu : size, 4);
  PutLE(image, pos + 16, options.zip64 ? 0xFFFFFFFFu : offset, 4);
  PutLE(image, pos + 20, options.commentLength, 2);
  for (std::size_t i = 0; i < options.commentLength; ++i) image.at(pos + 22 + i) = '#';
  layout.lastByte = pos + 22 + options.commentLength - 1;
  return layout;
}

}  // namespace rozodo::testing
