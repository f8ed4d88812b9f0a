/*
 * Sums and inflates member data read straight from the volume, to tell whether it is whole. Data
 * in several pieces runs through a zlib stream that takes one range after another and can be
 * copied midway; data in one run with known sizes goes through libdeflate in a single call. The
 * working buffers are shared by the calls on a thread, so what has to last between calls is kept
 * in the inflater, not in them.
 */
#include "carve/deep/check/data_check.h"

#include <libdeflate.h>
#include <zlib.h>

#include <memory>

#include "carve/deep/check/thread_buffers.h"

namespace rozodo::carve {

// The sum runs on from piece to piece as if they were joined: ranges 0 to 100 and 512 to 600 give
// the CRC of 188 bytes. No pieces give 0, the CRC of empty data.
std::uint32_t CrcOfPieces(VolumeReader& volume, std::span<const ByteRange> pieces) {
  core::ByteBuffer& buffer = ThisThreadsCheckBuffers().piece;
  std::uint32_t crc = 0;
  for (const ByteRange& piece : pieces) {
    for (std::uint64_t at = piece.begin; at < piece.end;) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), piece.end - at));
      const std::size_t got = volume.ReadAt(at, std::span(buffer).first(want));
      // libdeflate's CRC-32 is the fast whole-buffer one; the value is zlib's.
      crc = libdeflate_crc32(crc, buffer.data(), got);
      if (got < want) return crc ^ 0xFFFFFFFFu;  // past the volume: cannot match
      at += got;
    }
  }
  return crc;
}

struct RawInflater::State {
  z_stream z{};
  bool ready = false;
};

RawInflater::RawInflater() : state_(std::make_unique<State>()) {
  // Negative window bits select raw deflate, without zlib's header and checksum, which is how ZIP
  // stores it.
  state_->ready = inflateInit2(&state_->z, -MAX_WBITS) == Z_OK;
  failed_ = !state_->ready;
}

// inflateCopy duplicates the stream's window and position. Copying the z_stream alone would leave
// two objects ending the same inner state. If the copy fails, the new inflater counts as failed
// and its destructor leaves the stream alone.
RawInflater::RawInflater(const RawInflater& other)
    : state_(std::make_unique<State>()),
      failed_(other.failed_),
      ended_(other.ended_),
      consumed_(other.consumed_),
      produced_(other.produced_),
      crc_(other.crc_) {
  state_->ready = other.state_->ready && inflateCopy(&state_->z, &other.state_->z) == Z_OK;
  failed_ = failed_ || !state_->ready;
}

RawInflater::~RawInflater() {
  if (state_->ready) inflateEnd(&state_->z);
}

// True means that the range was taken without error, not that the stream is complete; ended()
// tells that. The output is only summed and counted, so memory use does not grow with the member.
bool RawInflater::Feed(VolumeReader& volume, std::uint64_t from, std::uint64_t to,
                       std::uint64_t largestOutput) {
  CheckBuffers& buffers = ThisThreadsCheckBuffers();
  core::ByteBuffer& in = buffers.feedIn;
  core::ByteBuffer& out = buffers.feedOut;
  z_stream& z = state_->z;
  while (from < to && !failed_) {
    if (ended_) return false;  // input left over after the stream's end
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), to - from));
    const std::size_t got = volume.ReadAt(from, std::span(in).first(want));
    if (got == 0) return false;
    from += got;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(got);
    std::size_t pending = got;
    // On while input is left, or while the last call filled the output (more may be pending).
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int status = inflate(&z, Z_NO_FLUSH);
      const std::size_t made = out.size() - z.avail_out;
      crc_ = libdeflate_crc32(crc_, out.data(), made);
      produced_ += made;
      // Counts just what inflate took: of 1000 bytes given with 300 still unread, 700 are added.
      consumed_ += pending - z.avail_in;
      pending = z.avail_in;
      if (status == Z_STREAM_END) {
        ended_ = true;
        // The stream must end on the range's very last byte; anything after it makes the answer
        // false.
        return z.avail_in == 0 && from == to;
      }
      // Z_BUF_ERROR only says that no progress was possible, as when the last call filled the
      // output exactly and nothing more was pending.
      if ((status != Z_OK && status != Z_BUF_ERROR) || produced_ > largestOutput) failed_ = true;
    } while (!failed_ && (z.avail_in > 0 || z.avail_out == 0));
  }
  return !failed_;
}

// Stops at the first piece that Feed refuses. If the stream ended before the last piece, the
// outcome still says ended, and only the consumed count shows that input was left over.
InflateOutcome InflatePieces(VolumeReader& volume, std::span<const ByteRange> pieces,
                             std::uint64_t largestOutput) {
  RawInflater inflater;
  for (const ByteRange& piece : pieces) {
    if (!inflater.Feed(volume, piece.begin, piece.end, largestOutput)) break;
  }
  return {inflater.ended(), inflater.failed(), inflater.consumed(), inflater.produced(),
          inflater.crc()};
}

// Both buffers grow to the sizes passed in, so the caller has to keep these within what memory can
// hold.
bool InflatesWhole(VolumeReader& volume, std::uint64_t at, std::uint64_t compressedSize,
                   std::uint64_t uncompressedSize, std::uint32_t crc) {
  if (compressedSize == 0) return false;  // no deflate stream is empty
  CheckBuffers& buffers = ThisThreadsCheckBuffers();
  GrowingBuffer& input = buffers.input;
  GrowingBuffer& output = buffers.output;
  const auto inSize = static_cast<std::size_t>(compressedSize);
  const auto outSize = static_cast<std::size_t>(uncompressedSize);
  std::uint8_t* in = input.Get(inSize);
  if (volume.ReadAt(at, std::span(in, inSize)) != inSize) return false;
  // One byte more than the member holds: a stream that would make more is not this member.
  std::uint8_t* out = output.Get(outSize + 1);
  libdeflate_decompressor* decompressor = buffers.decompressor;
  if (decompressor == nullptr) return false;
  std::size_t usedIn = 0;
  std::size_t madeOut = 0;
  const libdeflate_result result = libdeflate_deflate_decompress_ex(decompressor, in, inSize, out,
                                                                    outSize + 1, &usedIn, &madeOut);
  // libdeflate also succeeds when the stream ends before the input does, hence the test of usedIn.
  // The CRC comes last, once madeOut shows that all outSize bytes were written.
  const bool ok = result == LIBDEFLATE_SUCCESS && usedIn == inSize && madeOut == outSize &&
                  libdeflate_crc32(0, out, outSize) == crc;
  // Trimmed only now, because the CRC above still reads from the output buffer.
  input.Trim();
  output.Trim();
  return ok;
}

}  // namespace rozodo::carve
