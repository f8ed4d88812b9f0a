/*
 * Reads ZIP headers and central directories at given volume positions. A header takes two steps:
 * its fixed bytes give its length, and only when they parse is the rest read. A directory is a run
 * of central headers; when an end record is known, the run's start is worked out backwards from
 * that record's position. Failure is an empty optional, or, for a run read on its own, a Directory
 * without entries.
 */
#include "carve/deep/records.h"

#include "carve/zip/end_record.h"

namespace rozodo::carve {

core::ByteBuffer ReadVolume(VolumeReader& volume, std::uint64_t at, std::size_t count) {
  // The buffer shrinks to what was read, so a short read reaches the parsers as too few bytes, not
  // as filler.
  core::ByteBuffer bytes(count);
  bytes.resize(volume.ReadAt(at, bytes));
  return bytes;
}

std::optional<std::size_t> LocalHeaderLength(core::ByteView fixed) {
  if (SignatureAt(fixed, 0) != kLocalHeaderSignature) return std::nullopt;
  const std::optional<LocalHeader> header = ParseLocalHeader(fixed);
  if (!header || !PlausibleLocalHeader(*header)) return std::nullopt;
  return header->Length();
}

std::optional<LocalRecord> ParsePlausibleLocalRecord(core::ByteView bytes, std::uint64_t at) {
  std::optional<LocalRecord> record = ParseLocalRecord(bytes, at);
  if (!record || !PlausibleLocalRecord(*record)) return std::nullopt;
  return record;
}

std::optional<LocalRecord> ReadLocalRecord(VolumeReader& volume, std::uint64_t at) {
  const std::optional<std::size_t> length =
      LocalHeaderLength(ReadVolume(volume, at, kLocalHeaderFixedBytes));
  if (!length) return std::nullopt;
  return ParsePlausibleLocalRecord(ReadVolume(volume, at, *length), at);
}

std::optional<CentralRecord> ReadCentralRecord(VolumeReader& volume, std::uint64_t at) {
  core::ByteBuffer bytes = ReadVolume(volume, at, kCentralHeaderFixedBytes);
  const std::optional<std::size_t> length = CentralHeaderLength(bytes);
  if (!length) return std::nullopt;
  // The rest is read on its own: the fixed bytes are not read twice.
  const core::ByteBuffer rest =
      ReadVolume(volume, at + kCentralHeaderFixedBytes, *length - kCentralHeaderFixedBytes);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return ParseCentralRecord(bytes, at);
}

Directory ReadDirectoryRun(VolumeReader& volume, std::uint64_t at) {
  Directory d;
  d.start = at;
  d.entriesEnd = at;
  // A directory holds at most 2^32 entries; a run longer than the volume allows ends by itself.
  while (auto record = ReadCentralRecord(volume, d.entriesEnd)) {
    // A header cut by the damage reads on into foreign bytes: only one that another record
    // follows is whole.
    const auto next = SignatureAt(ReadVolume(volume, record->End(), 4), 0);
    // With three headers and zeros after the third, two entries are kept and entriesEnd is where
    // the third starts.
    if (next != kCentralHeaderSignature && next != kEndRecordSignature &&
        next != kZip64EndRecordSignature && next != kDigitalSignature) {
      break;
    }
    d.entriesEnd = record->End();
    d.entries.push_back(std::move(*record));
  }
  return d;
}

std::optional<Directory> ReadDirectoryFromEnd(VolumeReader& volume, std::uint64_t endAt) {
  const std::optional<EndRecord> end =
      ParseEndRecord(ReadVolume(volume, endAt, kEndRecordFixedBytes));
  if (!end) return std::nullopt;
  std::uint64_t entries = end->entries;
  std::uint64_t size = end->directorySize;
  std::uint64_t offset = end->directoryOffset;
  core::ByteBuffer comment = ReadVolume(volume, endAt + kEndRecordFixedBytes, end->commentLength);
  if (comment.size() < end->commentLength) return std::nullopt;

  std::uint64_t recordsAt = endAt;
  // The ZIP64 locator (20 bytes) and end record (56) stand right before the end record: with endAt
  // 1000, at 980 and 924. Nearer the volume's start the subtractions would wrap, so neither is
  // looked for.
  if (endAt >= kZip64LocatorBytes + kZip64EndRecordFixedBytes) {
    const core::ByteBuffer locator =
        ReadVolume(volume, endAt - kZip64LocatorBytes, kZip64LocatorBytes);
    const std::uint64_t zip64At = endAt - kZip64LocatorBytes - kZip64EndRecordFixedBytes;
    const std::optional<Zip64EndRecord> zip64 =
        ParseZip64EndRecord(ReadVolume(volume, zip64At, kZip64EndRecordFixedBytes));
    if (SignatureAt(locator, 0) == kZip64EndLocatorSignature && zip64) {
      recordsAt = zip64At;
      // A field gives way to its ZIP64 value only when it holds the marker; the others stay as the
      // end record has them.
      if (entries == kCountInZip64) entries = zip64->entries;
      if (size == kValueInZip64) size = zip64->directorySize;
      if (offset == kValueInZip64) offset = zip64->directoryOffset;
    }
  }
  // The directory ends where the end records begin, so its start doesn't depend on the recorded
  // offset, which counts from the archive's first byte. With recordsAt 10000, size 600 and offset
  // 9000, the run starts at 9400 and RecordedBase gives 400.
  if (size > recordsAt) return std::nullopt;
  Directory d = ReadDirectoryRun(volume, recordsAt - size);
  if (d.entries.empty() && size != 0) return std::nullopt;
  d.hasEndRecord = true;
  d.endRecordsAt = recordsAt;
  d.end = endAt + end->Length();
  d.recordedOffset = offset;
  d.recordedEntries = entries;
  d.comment = std::move(comment);
  return d;
}

}  // namespace rozodo::carve
