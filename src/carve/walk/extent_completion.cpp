#include "carve/walk/extent_completion.h"

#include "carve/zip/central_header.h"
#include "carve/zip/end_record.h"
#include "carve/zip/format.h"
#include "core/constants.h"
#include "core/sector_extent.h"

namespace rozodo::carve {

namespace {

// No volume comes near this many bytes; a larger record size is garbage, not an archive.
constexpr std::uint64_t kLargestRecordSize = std::uint64_t{1} << 53;

// Where the central directory begins: at the walk's end when that is a central directory
// header, otherwise at the first one after the last local header within the block read for it.
std::optional<std::int64_t> CentralDirectoryStart(BlockReader& reader, std::int64_t base,
                                                  const WalkTrace& trace) {
  if (trace.endSignature == kCentralHeaderSignature) return base + trace.endOffset;
  if (!trace.lastHeaderOffset) return std::nullopt;
  const std::int64_t z = *trace.lastHeaderOffset;
  const std::int64_t blockSector = z / core::kSectorBytes;
  const core::ByteView block = reader.Block(base / core::kSectorBytes + blockSector);
  const auto from = static_cast<std::size_t>(z - blockSector * core::kSectorBytes + 1);
  const auto at = FindSignature(block, kCentralHeaderSignature, from);
  if (!at) return std::nullopt;
  return base + blockSector * core::kSectorBytes + static_cast<std::int64_t>(*at);
}

struct EndRecords {
  // kCompleted when an end record was reached; otherwise why not.
  CompletionNote note = CompletionNote::kCompleted;
  std::int64_t firstEndRecord = 0;  // the ZIP64 end record when there is one, else the end record
  std::int64_t lastByte = 0;        // the last byte of the end record's comment
  std::uint64_t directoryOffset = 0;
  std::uint64_t directorySize = 0;
};

EndRecords Stopped(CompletionNote note) { return {note}; }

// Follows the central directory headers from `position`, then the optional ZIP64 end record
// and locator, to the end record. A record cut short by the volume's end is no record.
EndRecords FollowDirectory(BlockReader& reader, std::int64_t position) {
  for (;;) {
    const core::ByteView header = reader.Piece(position, kCentralHeaderFixedBytes);
    if (SignatureAt(header, 0) != kCentralHeaderSignature) break;
    if (header.size() < kCentralHeaderFixedBytes) return Stopped(CompletionNote::kNoEndRecord);
    position += static_cast<std::int64_t>(*CentralHeaderLength(header));
  }

  std::optional<std::uint64_t> zip64Offset;
  std::optional<std::uint64_t> zip64Size;
  const std::int64_t firstEndRecord = position;
  const core::ByteView zip64Bytes = reader.Piece(position, kZip64EndRecordFixedBytes);
  if (SignatureAt(zip64Bytes, 0) == kZip64EndRecordSignature) {
    const std::optional<Zip64EndRecord> zip64 = ParseZip64EndRecord(zip64Bytes);
    if (!zip64) return Stopped(CompletionNote::kNoEndRecord);
    // A size no volume could hold: the record is garbage, and so are the fields it would give.
    if (zip64->recordSize > kLargestRecordSize) return Stopped(CompletionNote::kZip64FieldsMissing);
    zip64Size = zip64->directorySize;
    zip64Offset = zip64->directoryOffset;
    position += static_cast<std::int64_t>(kZip64EndRecordLeadBytes + zip64->recordSize);
    if (SignatureAt(reader.Piece(position, 4), 0) == kZip64EndLocatorSignature) {
      position += static_cast<std::int64_t>(kZip64LocatorBytes);
    }
  }

  const std::optional<EndRecord> end = ParseEndRecord(reader.Piece(position, kEndRecordFixedBytes));
  if (!end) return Stopped(CompletionNote::kNoEndRecord);
  EndRecords records;
  records.firstEndRecord = firstEndRecord;
  records.directorySize = end->directorySize;
  records.directoryOffset = end->directoryOffset;
  if (records.directorySize == kValueInZip64) {
    if (!zip64Size) return Stopped(CompletionNote::kZip64FieldsMissing);
    records.directorySize = *zip64Size;
  }
  if (records.directoryOffset == kValueInZip64) {
    if (!zip64Offset) return Stopped(CompletionNote::kZip64FieldsMissing);
    records.directoryOffset = *zip64Offset;
  }
  records.lastByte = position + static_cast<std::int64_t>(end->Length()) - 1;
  return records;
}

}  // namespace

CompletedExtent CompleteExtent(BlockReader& reader, std::int64_t startSector,
                               std::int32_t firstOffset, const WalkTrace& trace) {
  const std::int64_t base = startSector * core::kSectorBytes;
  const std::int64_t archiveStart = base + firstOffset;
  const std::optional<std::int64_t> directoryStart = CentralDirectoryStart(reader, base, trace);
  if (!directoryStart) return {CompletionNote::kNoCentralDirectory};
  const EndRecords records = FollowDirectory(reader, *directoryStart);
  if (records.note != CompletionNote::kCompleted) return {records.note};
  // Values beyond any volume cannot agree with a position on one (and would overflow below).
  const bool offsetAgrees =
      records.directoryOffset <= kLargestRecordSize &&
      archiveStart + static_cast<std::int64_t>(records.directoryOffset) == *directoryStart;
  if (!offsetAgrees) return {CompletionNote::kDirectoryOffsetDisagrees};
  const bool sizeAgrees =
      records.directorySize <= kLargestRecordSize &&
      *directoryStart + static_cast<std::int64_t>(records.directorySize) == records.firstEndRecord;
  if (!sizeAgrees) return {CompletionNote::kDirectorySizeDisagrees};
  return {CompletionNote::kCompleted,
          core::SectorExtent::ThroughByte(startSector, records.lastByte - base).count};
}

}  // namespace rozodo::carve
