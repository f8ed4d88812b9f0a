/*
 * Serves the walk's reads from the scan's chunk where possible and from the device otherwise.
 * Block and Piece both try the chunk first; only Piece then tries the last device block before
 * reading again. Device reads share one buffer, so each overwrites the bytes of the one before.
 */
#include "carve/read/block_reader.h"

#include <algorithm>
#include <utility>

#include "core/constants.h"
#include "disk/sector_reader.h"

namespace rozodo::carve {

namespace {

constexpr std::int64_t kBlockSectors = core::kWalkBlockBytes / core::kSectorBytes;

}  // namespace

BlockReader::BlockReader(disk::DevicePort& device, std::string_view driveLetter,
                         std::int64_t totalSectors)
    : device_(device),
      driveLetter_(driveLetter),
      volume_{0, std::max<std::int64_t>(0, totalSectors)} {}

void BlockReader::SetChunk(core::ByteView chunk, std::int64_t firstSector,
                           std::vector<core::SectorExtent> unread) {
  chunk_ = chunk;
  // A trailing part of a sector is not counted, so no block is served from it.
  chunkExtent_ = {firstSector, static_cast<std::int64_t>(chunk.size()) / core::kSectorBytes};
  unread_ = std::move(unread);
}

bool BlockReader::InChunk(std::int64_t sector) const {
  const core::SectorExtent block{sector, kBlockSectors};
  // One undelivered sector among the 16 sends the whole block to the device, as the chunk holds
  // only zeros there.
  return chunkExtent_.Contains(block) &&
         std::none_of(unread_.begin(), unread_.end(),
                      [&](const core::SectorExtent& gap) { return gap.Overlaps(block); });
}

core::ByteView BlockReader::FromChunk(std::int64_t sector) const {
  const auto offset = static_cast<std::size_t>((sector - chunkExtent_.first) * core::kSectorBytes);
  return chunk_.subspan(offset, core::kWalkBlockBytes);
}

core::ByteView BlockReader::FromDevice(std::int64_t sector) {
  ++deviceReads_;
  const disk::ReadOutcome outcome =
      disk::ReadVolumeSectorsInto(device_, driveLetter_, sector, core::kWalkBlockBytes, block_);
  // A block that reaches past the volume's end comes back short; that is no failure.
  const core::SectorExtent block{sector, kBlockSectors};
  const bool pastEnd = block.end() > volume_.end();
  if (outcome != disk::ReadOutcome::kOk && !(outcome == disk::ReadOutcome::kShortRead && pastEnd)) {
    ++failures_;
  }
  // The extent is the full 16 sectors even after a short read, so Piece checks its offset against
  // the bytes really held.
  deviceBlock_ = block_.empty() ? core::SectorExtent{} : block;
  return block_;
}

core::ByteView BlockReader::Block(std::int64_t sector) {
  if (InChunk(sector)) return FromChunk(sector);
  return FromDevice(sector);
}

core::ByteView BlockReader::Piece(std::int64_t position, std::size_t count) {
  if (position < 0) return {};
  const std::int64_t sector = position / core::kSectorBytes;
  core::ByteView block;
  std::int64_t blockStart = sector;
  // The test covers the whole block from `sector`, however small the piece, so a piece near the
  // chunk's end may still come from the device.
  if (InChunk(sector)) {
    block = FromChunk(sector);
  } else if (!deviceBlock_.empty() && deviceBlock_.Contains(core::SectorExtent::OfBytes(
                                          position, static_cast<std::int64_t>(count)))) {
    block = block_;
    blockStart = deviceBlock_.first;
  } else {
    block = FromDevice(sector);
  }
  // The offset counts from the block's start, not the piece's sector: with a device block held
  // from sector 10, byte 5642 lies in sector 11 and at offset 522.
  const auto offset = static_cast<std::size_t>(position - blockStart * core::kSectorBytes);
  if (offset >= block.size()) return {};
  return block.subspan(offset, std::min(count, block.size() - offset));
}

}  // namespace rozodo::carve
