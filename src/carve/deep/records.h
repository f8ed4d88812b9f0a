#pragma once
// The ZIP records the deep pass reads whole from the volume: local headers it judges real,
// central directory headers, and central directories found from their end records or on their
// own. The records' layouts and parsers are carve/zip's; this file reads them at volume
// positions.
#include <cstdint>
#include <optional>
#include <vector>

#include "carve/read/volume_reader.h"
#include "carve/zip/central_header.h"
#include "carve/zip/format.h"
#include "carve/zip/local_header.h"
#include "core/byte_buffer.h"

namespace rozodo::carve {

// Up to `count` bytes from `at` (fewer at the volume's end).
core::ByteBuffer ReadVolume(VolumeReader& volume, std::uint64_t at, std::size_t count);

// The local header at `at`, when its fields are those of a real header (PlausibleLocalRecord)
// and all of it lies inside the volume.
std::optional<LocalRecord> ReadLocalRecord(VolumeReader& volume, std::uint64_t at);
// The same checks on a header's bytes in memory (they may come from two fragments): the
// header's whole length from its 30 fixed bytes, and the header itself, `at` its position.
std::optional<std::size_t> LocalHeaderLength(core::ByteView fixed);
std::optional<LocalRecord> ParsePlausibleLocalRecord(core::ByteView bytes, std::uint64_t at);

std::optional<CentralRecord> ReadCentralRecord(VolumeReader& volume, std::uint64_t at);

struct Directory {
  std::uint64_t start = 0;  // the first central header
  std::vector<CentralRecord> entries;
  std::uint64_t entriesEnd = 0;  // the byte after the last central header read
  bool hasEndRecord = false;
  std::uint64_t endRecordsAt = 0;  // the ZIP64 end record when there is one, else the end record
  std::uint64_t end = 0;           // the byte after the end record's comment
  std::uint64_t recordedOffset = 0;
  std::uint64_t recordedEntries = 0;
  core::ByteBuffer comment;

  // Where the archive starts by the directory's own offset; nothing when that lies before the
  // volume's first byte.
  std::optional<std::uint64_t> RecordedBase() const {
    if (!hasEndRecord || recordedOffset > start) return std::nullopt;
    return start - recordedOffset;
  }
  // Every entry the end record announces was read, and the headers end where it begins.
  bool Complete() const {
    return hasEndRecord && entries.size() == recordedEntries && entriesEnd == endRecordsAt;
  }
};

// The directory that the end record at `endAt` describes; nothing when no central header
// stands where it says the directory begins (an archive without members gives an empty one).
std::optional<Directory> ReadDirectoryFromEnd(VolumeReader& volume, std::uint64_t endAt);
// The run of central headers from `at` on, when no end record leads to it (the tail is lost).
Directory ReadDirectoryRun(VolumeReader& volume, std::uint64_t at);

}  // namespace rozodo::carve
