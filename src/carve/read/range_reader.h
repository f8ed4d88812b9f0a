#pragma once
// An entry's sector range as the preview walks it: the chunks of 100000 sectors one after
// another, as whole-chunk reads would give them (a chunk the volume cannot be opened for takes
// no room), but read a window at a time around the positions asked for. Memory stays at one
// window whatever the size of the archive, and the time follows the number of headers.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "carve/read/rescue_read.h"
#include "core/byte_buffer.h"
#include "disk/device_port.h"

namespace rozodo::carve {

// ⌊sectorCount ÷ 100000⌋ + 1: the chunks read for a range, one more than fit in it whole.
std::int64_t ChunksCovering(std::int64_t sectorCount);

class RangeReader {
 public:
  static constexpr std::size_t kWindowBytes = std::size_t{64} * 1024;

  // Bad sectors are read around within `limits`, with `between` run after every read there;
  // when `between` ends the reading, the range ends where it got to.
  RangeReader(disk::DevicePort& device, std::string driveLetter, std::int64_t startSector,
              std::int64_t chunkCount, RescueLimits limits = {},
              std::function<bool()> between = {});

  // Copies the bytes from `position` on into `out`; returns how many the range holds there
  // (fewer than asked at its end, none past it).
  std::size_t Read(std::uint64_t position, std::span<std::uint8_t> out);

 private:
  struct Place {
    std::int64_t chunk = 0;
    std::uint64_t offset = 0;  // within the chunk
  };
  struct OpenedChunk {
    std::int64_t chunk = 0;
    std::uint64_t logicalStart = 0;
  };

  std::optional<Place> Locate(std::uint64_t position);
  // Reads the window at `base` of `chunk`; false when the volume could not be opened.
  bool Fetch(std::int64_t chunk, std::uint64_t base);

  disk::DevicePort& device_;
  std::string driveLetter_;
  std::int64_t startSector_;
  std::int64_t chunkCount_;
  RescueLimits limits_;
  std::function<bool()> between_;
  bool ended_ = false;  // `between` ended the reading
  // Chunks known to have opened, in order, and where each starts in the range; chunks from
  // nextChunk_ on have not been tried yet.
  std::vector<OpenedChunk> opened_;
  std::int64_t nextChunk_ = 0;
  std::uint64_t locatedEnd_ = 0;

  core::ByteBuffer window_;
  std::int64_t windowChunk_ = -1;
  std::uint64_t windowBase_ = 0;
};

}  // namespace rozodo::carve
