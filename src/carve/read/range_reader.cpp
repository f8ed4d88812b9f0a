/*
 * Presents a run of chunks as one continuous byte range, read through a single window held in
 * memory. Locate maps a position in the range to a chunk and an offset, trying chunks in order as
 * positions first need them. Read then fetches the window around that offset if another is loaded.
 * Once a read is interrupted, `ended_` stays set and later calls copy nothing.
 */
#include "carve/read/range_reader.h"

#include <algorithm>
#include <cstring>

#include "core/constants.h"
#include "core/truncated_quotient.h"

namespace rozodo::carve {

namespace {

constexpr std::uint64_t kChunk = core::kChunkBytes;

}  // namespace

std::int64_t ChunksCovering(std::int64_t sectorCount) {
  // Always one more than the whole chunks: 250000 sectors give 3, and exactly 100000 give 2.
  return core::TruncatedQuotient(sectorCount, core::kSectorsPerChunk) + 1;
}

RangeReader::RangeReader(disk::DevicePort& device, std::string driveLetter,
                         std::int64_t startSector, std::int64_t chunkCount, RescueLimits limits,
                         std::function<bool()> between)
    : device_(device),
      driveLetter_(std::move(driveLetter)),
      startSector_(startSector),
      chunkCount_(chunkCount),
      limits_(limits),
      between_(std::move(between)) {
  window_.reserve(kWindowBytes);
}

std::size_t RangeReader::Read(std::uint64_t position, std::span<std::uint8_t> out) {
  std::size_t copied = 0;
  while (copied < out.size() && !ended_) {
    const std::optional<Place> place = Locate(position + copied);
    // Locate may itself have fetched, and an interrupted window must not be copied from.
    if (!place || ended_) break;
    const std::uint64_t base = place->offset / kWindowBytes * kWindowBytes;
    // Compared only after Locate, which may have replaced the window with the first one of a newly
    // tried chunk.
    if (windowChunk_ != place->chunk || windowBase_ != base) Fetch(place->chunk, base);
    if (ended_) break;
    const std::size_t inWindow = static_cast<std::size_t>(place->offset - base);
    const std::size_t n = std::min(out.size() - copied, window_.size() - inWindow);
    std::memcpy(out.data() + copied, window_.data() + inWindow, n);
    copied += n;
  }
  return copied;
}

std::optional<RangeReader::Place> RangeReader::Locate(std::uint64_t position) {
  // A chunk is tried the first time the range is needed up to it: its first window is read,
  // and if the volume cannot be opened the chunk takes no room, as an empty read would.
  while (position >= locatedEnd_) {
    if (nextChunk_ >= chunkCount_) return std::nullopt;
    // Advanced before the fetch, so a chunk that fails to open is passed over for good. If chunk 1
    // fails between 0 and 2, position 51,200,010 lies in chunk 2 at offset 10.
    const std::int64_t chunk = nextChunk_++;
    if (Fetch(chunk, 0)) {
      opened_.push_back({chunk, locatedEnd_});
      locatedEnd_ += kChunk;
    }
  }
  auto it =
      std::upper_bound(opened_.begin(), opened_.end(), position,
                       [](std::uint64_t p, const OpenedChunk& c) { return p < c.logicalStart; });
  --it;  // position < locatedEnd_, so some chunk starts at or before it
  return Place{it->chunk, position - it->logicalStart};
}

bool RangeReader::Fetch(std::int64_t chunk, std::uint64_t base) {
  // The last window is cut at the chunk's end, so a window never mixes bytes of two chunks.
  window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, kChunk - base)));
  const std::int64_t sector = startSector_ + chunk * core::kSectorsPerChunk +
                              static_cast<std::int64_t>(base / core::kSectorBytes);
  const RescueResult read =
      ReadSectorsRescuing(device_, driveLetter_, sector, window_, limits_, between_);
  windowChunk_ = chunk;
  windowBase_ = base;
  ended_ = ended_ || read.interrupted;
  return read.opened;
}

}  // namespace rozodo::carve
