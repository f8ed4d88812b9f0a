#pragma once
// The reads of the extent walk: 16 sectors at a time, served from the scan's chunk when the
// chunk read delivered every one of them (the very bytes the device gave for that chunk) and
// read from the device otherwise, as the walk would read them. Device reads that fail are
// counted so the scan can report them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_buffer.h"
#include "core/sector_extent.h"
#include "disk/device_port.h"

namespace rozodo::carve {

class BlockReader {
 public:
  // `totalSectors` tells a short read past the volume's end, which is normal, from a failure.
  BlockReader(disk::DevicePort& device, std::string_view driveLetter, std::int64_t totalSectors);

  // The chunk now in memory, the volume sector it starts at, and its sectors that the chunk
  // read did not deliver (zeros in the chunk; the device may still give them to a walk); an
  // empty view for none. The view must stay valid until the next call or until the reader is
  // no longer used.
  void SetChunk(core::ByteView chunk, std::int64_t firstSector,
                std::vector<core::SectorExtent> unread = {});

  // The 8192 bytes from `sector` on; empty when the device could not be opened. Valid until the
  // next call.
  core::ByteView Block(std::int64_t sector);

  // Up to `count` bytes (at most 7681, what a block always holds past any offset in its first
  // sector) at byte position `position` of the volume: fewer only where the device gave none.
  // Reuses the last device block when the piece lies in it. Valid until the next call.
  core::ByteView Piece(std::int64_t position, std::size_t count);

  std::int64_t failures() const { return failures_; }
  std::int64_t deviceReads() const { return deviceReads_; }

 private:
  // Whether the block at `sector` came whole from the chunk read.
  bool InChunk(std::int64_t sector) const;
  core::ByteView FromChunk(std::int64_t sector) const;
  core::ByteView FromDevice(std::int64_t sector);

  disk::DevicePort& device_;
  std::string driveLetter_;
  core::SectorExtent volume_;
  core::ByteView chunk_;
  core::SectorExtent chunkExtent_;
  std::vector<core::SectorExtent> unread_;
  core::ByteBuffer block_;
  core::SectorExtent deviceBlock_;  // the last device block; empty when none is held
  std::int64_t failures_ = 0;
  std::int64_t deviceReads_ = 0;
};

}  // namespace rozodo::carve
