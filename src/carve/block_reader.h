#pragma once
// The reads of the extent walk: 16 sectors at a time, served from the scan's chunk when they
// lie wholly inside it (the very bytes the device gave for that chunk) and read from the
// device otherwise. Device reads that fail are counted so the scan can report them.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/byte_buffer.h"
#include "disk/device_port.h"

namespace rozodo::carve {

class BlockReader {
 public:
  // `totalSectors` tells a short read past the volume's end, which is normal, from a failure.
  BlockReader(disk::DevicePort& device, std::string_view driveLetter, std::int64_t totalSectors);

  // The chunk now in memory and the volume sector it starts at; an empty view for none. The
  // view must stay valid until the next call or until the reader is no longer used.
  void SetChunk(core::ByteView chunk, std::int64_t firstSector);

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
  bool InChunk(std::int64_t sector) const;
  core::ByteView FromChunk(std::int64_t sector) const;
  core::ByteView FromDevice(std::int64_t sector);

  disk::DevicePort& device_;
  std::string driveLetter_;
  std::int64_t totalSectors_;
  core::ByteView chunk_;
  std::int64_t chunkFirstSector_ = 0;
  core::ByteBuffer block_;
  std::int64_t blockSector_ = -1;  // sector of the last device block, -1 when none is held
  std::int64_t failures_ = 0;
  std::int64_t deviceReads_ = 0;
};

}  // namespace rozodo::carve
