#include "carve/walk/extent_walk.h"

#include <algorithm>

#include "carve/walk/extent_completion.h"
#include "carve/zip/format.h"
#include "carve/zip/local_header.h"
#include "core/constants.h"
#include "core/sector_extent.h"
#include "core/truncated_quotient.h"

namespace rozodo::carve {

namespace {

// A ZIP64 size can be anything up to 2^64; no volume is near 2^53 bytes, and keeping entry
// lengths below it keeps every offset sum exact and far from overflow.
constexpr std::int64_t kLargestEntryLength = std::int64_t{1} << 53;

constexpr std::int64_t kMinimumListedSectors = 6;

bool IsRecordSignature(std::uint32_t signature) {
  return signature == kCentralHeaderSignature || signature == kEndRecordSignature ||
         signature == kZip64EndRecordSignature || signature == kDataDescriptorSignature;
}

std::int64_t EntryLength(core::ByteView header) {
  const std::optional<LocalHeader> fields = ReadLocalHeader(header);
  if (!fields) return 0;
  return static_cast<std::int64_t>(std::min<std::uint64_t>(
      fields->EntryLength(), static_cast<std::uint64_t>(kLargestEntryLength)));
}

}  // namespace

WalkTrace TraceLocalHeaders(BlockReader& reader, std::int64_t startSector,
                            std::int32_t firstOffset) {
  WalkTrace trace;
  std::int64_t offset = firstOffset;
  std::int64_t length = 0;
  bool onLocalHeader = true;
  while (onLocalHeader) {
    offset += length;
    const std::int64_t q = offset / core::kSectorBytes;
    const auto r = static_cast<std::size_t>(offset - q * core::kSectorBytes);
    ++trace.steps;
    const core::ByteView block = reader.Block(startSector + q);
    trace.endSignature = SignatureAt(block, r);
    onLocalHeader = trace.endSignature == kLocalHeaderSignature;
    const core::ByteView head =
        block.first(std::min<std::size_t>(block.size(), core::kWalkHeadBytes));
    // A central directory in the head means this header's own length is not taken: the walk
    // steps on by the previous entry's length.
    if (onLocalHeader) {
      trace.lastHeaderOffset = offset;
      if (!FindSignature(head, kCentralHeaderSignature)) length = EntryLength(block.subspan(r));
    }
    if (length < 8) break;
  }
  trace.endOffset = offset;
  trace.sectorCount = core::SectorExtent::ThroughByte(startSector, offset).count;
  return trace;
}

std::optional<RejectReason> WalkRejection(const WalkTrace& trace, std::int64_t startSector,
                                          std::int64_t previousEndSector) {
  if (startSector <= previousEndSector) return RejectReason::kInsideListedArchive;
  if (trace.steps < 2) return RejectReason::kNoEntryStepped;
  // One step over one entry proves little: the entry must end where a ZIP record begins.
  if (trace.steps == 2 && !(trace.endSignature && IsRecordSignature(*trace.endSignature)))
    return RejectReason::kSingleStepNotOnRecord;
  if (trace.sectorCount < kMinimumListedSectors) return RejectReason::kTooFewSectors;
  return std::nullopt;
}

std::string SizeText(std::int64_t sectorCount) {
  const double sectors = static_cast<double>(sectorCount);
  if (sectors / 2.0 - 1024.0 < -0.0000001) {
    return std::to_string(core::TruncatedQuotient(sectorCount, 2)) + "KB";
  }
  return std::to_string(core::TruncatedQuotient(sectorCount, 2048)) + "MB";
}

std::string ArchiveDisplayName(std::int32_t archiveNumber, std::int64_t sectorCount) {
  return std::to_string(archiveNumber) + "-(" + SizeText(sectorCount) + ").ZIP";
}

}  // namespace rozodo::carve
