#pragma once
// The records that close a ZIP archive: the end of central directory record, and the ZIP64 end
// record that stands before it (with its locator between them) when the archive needs one.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "carve/zip/format.h"
#include "core/byte_buffer.h"

namespace rozodo::carve {

struct EndRecord {
  std::uint64_t entries = 0;          // entries in the directory, offset 10 (FF FF: see ZIP64)
  std::uint64_t directorySize = 0;    // offset 12
  std::uint64_t directoryOffset = 0;  // offset 16, from the archive's first byte
  std::size_t commentLength = 0;      // offset 20

  std::size_t Length() const { return kEndRecordFixedBytes + commentLength; }
};

// The end record whose signature is at the first byte of `bytes`; nothing when the signature is
// not there or its 22 fixed bytes are not all present.
std::optional<EndRecord> ParseEndRecord(core::ByteView bytes);

struct Zip64EndRecord {
  std::uint64_t recordSize = 0;       // offset 4: the bytes after this field
  std::uint64_t entries = 0;          // offset 32
  std::uint64_t directorySize = 0;    // offset 40
  std::uint64_t directoryOffset = 0;  // offset 48
};

// The same for the ZIP64 end record and its 56 fixed bytes.
std::optional<Zip64EndRecord> ParseZip64EndRecord(core::ByteView bytes);

}  // namespace rozodo::carve
