#pragma once
// The scan's search for local header signatures. Each sector's window (its 512 bytes and the
// first 3 of the next, or as many as the chunk still holds) is searched for its first 50 4B 03 04.
// A signature found in a window begins in that window's own sector, so one search over the
// whole chunk answers every window at once.
#include <cstdint>
#include <vector>

#include "core/byte_buffer.h"

namespace rozodo::carve {

inline constexpr std::uint16_t kNoSignature = 0xFFFF;

// For every sector of `chunk` (one per 512 bytes begun), the offset in it of the first local
// header signature that begins in that sector and ends inside the chunk, or kNoSignature.
// `firstHits` is resized to the sector count and reused across chunks.
void FirstSignaturePerSector(core::ByteView chunk, std::vector<std::uint16_t>& firstHits);

// The portable form of the same search, also used where no vector unit is available.
void FirstSignaturePerSectorPortable(core::ByteView chunk, std::vector<std::uint16_t>& firstHits);

// The same answers for one chunk, found a slice at a time as a caller asks for its sectors in
// order: one search over a whole chunk would hold the caller (the window thread) for as long
// as the search of 51 MB takes, with no window event processed meanwhile.
class ChunkSearch {
 public:
  static constexpr std::size_t kSliceSectors = 2048;  // 1 MiB

  // `chunk` must stay valid while the search is used.
  explicit ChunkSearch(core::ByteView chunk) : chunk_(chunk) {}
  // What FirstSignaturePerSector gives for `sector` of the whole chunk; kNoSignature past it.
  std::uint16_t FirstHit(std::size_t sector);

 private:
  core::ByteView chunk_;
  std::vector<std::uint16_t> hits_;  // of the slice from sector first_ on
  std::size_t first_ = 0;
};

// The plain search of one window, byte by byte: offset of the first signature, or -1.
int FirstSignatureInWindow(core::ByteView window);

}  // namespace rozodo::carve
