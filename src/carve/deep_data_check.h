#pragma once
// Checks of a member's data where they lie on the volume, possibly in several pieces: CRC-32 of
// stored data, and raw inflate that tells where a deflate stream ends or breaks.
#include <cstdint>
#include <optional>
#include <span>

#include "carve/deep_entry.h"
#include "carve/deep_volume_bytes.h"

namespace rozodo::carve {

// CRC-32 of the concatenated pieces.
std::uint32_t CrcOfPieces(VolumeBytes& volume, std::span<const ByteRange> pieces);

struct InflateOutcome {
  bool ended = false;          // the deflate stream's last block ended cleanly
  bool failed = false;         // inflate met data that cannot be deflate
  std::uint64_t consumed = 0;  // input bytes used up to the end or the failure
  std::uint64_t produced = 0;  // output bytes
  std::uint32_t crc = 0;       // CRC-32 of the output
};

// Inflates the pieces as one raw deflate stream until it ends, fails, the input runs out or
// more than `largestOutput` bytes come out (then `failed`).
InflateOutcome InflatePieces(VolumeBytes& volume, std::span<const ByteRange> pieces,
                             std::uint64_t largestOutput);

// Inflates `compressedSize` bytes at `at` into a buffer of `uncompressedSize` bytes at once:
// true when they are exactly one deflate stream of that output with that CRC-32.
bool InflatesWhole(VolumeBytes& volume, std::uint64_t at, std::uint64_t compressedSize,
                   std::uint64_t uncompressedSize, std::uint32_t crc);

}  // namespace rozodo::carve
