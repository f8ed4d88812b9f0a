/*
 * Gives the extent walk views of volume bytes with as few device reads as it can. A block lying
 * wholly in the scan's chunk is answered from there; otherwise it is read into block_, which the
 * next device read overwrites. Block makes just that choice, while Piece also tries the block
 * already held before it goes to the device.
 */
#include "carve/block_reader.h"

#include <algorithm>

#include "core/constants.h"
#include "disk/sector_reader.h"

namespace rozodo::carve {

namespace {

constexpr std::int64_t kBlockSectors = core::kWalkBlockBytes / core::kSectorBytes;

}  // namespace

BlockReader::BlockReader(disk::DevicePort& device, std::string_view driveLetter,
                         std::int64_t totalSectors)
    : device_(device), driveLetter_(driveLetter), totalSectors_(totalSectors) {}

void BlockReader::SetChunk(core::ByteView chunk, std::int64_t firstSector) {
  chunk_ = chunk;
  chunkFirstSector_ = firstSector;
}

// A chunk shorter than a block, or none, makes the right side negative, so no sector passes. With
// 16-sector blocks and a 100-sector chunk starting at sector 1000, sector 1084 is the last one
// served (84 <= 84).
bool BlockReader::InChunk(std::int64_t sector) const {
  if (sector < chunkFirstSector_) return false;
  const std::int64_t chunkSectors = static_cast<std::int64_t>(chunk_.size()) / core::kSectorBytes;
  return sector - chunkFirstSector_ <= chunkSectors - kBlockSectors;
}

core::ByteView BlockReader::FromChunk(std::int64_t sector) const {
  const auto offset = static_cast<std::size_t>((sector - chunkFirstSector_) * core::kSectorBytes);
  return chunk_.subspan(offset, core::kWalkBlockBytes);
}

core::ByteView BlockReader::FromDevice(std::int64_t sector) {
  ++deviceReads_;
  const disk::ReadOutcome outcome =
      disk::ReadVolumeSectorsInto(device_, driveLetter_, sector, core::kWalkBlockBytes, block_);
  // A block that reaches past the volume's end comes back short; that is no failure.
  const bool pastEnd = sector > totalSectors_ - kBlockSectors;
  if (outcome != disk::ReadOutcome::kOk && !(outcome == disk::ReadOutcome::kShortRead && pastEnd)) {
    ++failures_;
  }
  // With -1, Piece cannot take an empty buffer for a held block.
  blockSector_ = block_.empty() ? -1 : sector;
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
  const std::int64_t lastSector =
      (position + static_cast<std::int64_t>(count) - 1) / core::kSectorBytes;
  if (InChunk(sector)) {
    block = FromChunk(sector);
  } else if (blockSector_ >= 0 && sector >= blockSector_ &&
             lastSector < blockSector_ + kBlockSectors) {
    block = block_;
    blockStart = blockSector_;
  } else {
    block = FromDevice(sector);
  }
  // Counted from the block's start, not the sector's: position 5000 in a held block starting at
  // sector 8 gives 5000 - 4096 = 904.
  const auto offset = static_cast<std::size_t>(position - blockStart * core::kSectorBytes);
  // A block cut short by the volume's end may stop before the offset, where subspan would be
  // undefined.
  if (offset >= block.size()) return {};
  return block.subspan(offset, std::min(count, block.size() - offset));
}

}  // namespace rozodo::carve
