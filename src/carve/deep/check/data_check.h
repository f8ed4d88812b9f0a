#pragma once
// Checks of a member's data where they lie on the volume, possibly in several pieces: CRC-32 of
// stored data, and raw inflate that tells where a deflate stream ends or breaks.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "carve/deep/index/records.h"
#include "carve/read/volume_reader.h"

namespace rozodo::carve {

// CRC-32 of the concatenated pieces.
std::uint32_t CrcOfPieces(VolumeReader& volume, std::span<const ByteRange> pieces);

// A raw inflate stream fed with volume bytes, piece after piece; it can be copied, so the
// state at a cut can be tried with several continuations.
class RawInflater {
 public:
  RawInflater();
  RawInflater(const RawInflater& other);
  RawInflater& operator=(const RawInflater&) = delete;
  ~RawInflater();

  // Feeds [from, to) until the stream ends, fails, or more than `largestOutput` bytes came
  // out (a failure). Returns false once the stream failed or ended before all of it was used.
  bool Feed(VolumeReader& volume, std::uint64_t from, std::uint64_t to,
            std::uint64_t largestOutput);

  bool ended() const { return ended_; }                 // the last block ended cleanly
  bool failed() const { return failed_; }               // met data that cannot be deflate
  std::uint64_t consumed() const { return consumed_; }  // input used up to the end or failure
  std::uint64_t produced() const { return produced_; }
  std::uint32_t crc() const { return crc_; }  // CRC-32 of the output

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool failed_ = false;
  bool ended_ = false;
  std::uint64_t consumed_ = 0;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
};

struct InflateOutcome {
  bool ended = false;
  bool failed = false;
  std::uint64_t consumed = 0;
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
};

// Inflates the pieces as one raw deflate stream until it ends, fails, the input runs out or
// more than `largestOutput` bytes come out (then `failed`).
InflateOutcome InflatePieces(VolumeReader& volume, std::span<const ByteRange> pieces,
                             std::uint64_t largestOutput);

// Inflates `compressedSize` bytes at `at` into a buffer of `uncompressedSize` bytes at once:
// true when they are exactly one deflate stream of that output with that CRC-32.
bool InflatesWhole(VolumeReader& volume, std::uint64_t at, std::uint64_t compressedSize,
                   std::uint64_t uncompressedSize, std::uint32_t crc);

}  // namespace rozodo::carve
