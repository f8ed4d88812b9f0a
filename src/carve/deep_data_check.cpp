/*
 * Tests whether bytes on the volume, given as ranges that may lie apart, are a member's data.
 * Pieces are read in steps of at most 64 KiB into one running CRC or one inflate stream, so the
 * borders between them do not show in the result. The piecewise inflate finds where a stream of
 * unknown length ends; the one-shot check needs both sizes beforehand and holds the whole input
 * and output in memory.
 */
#include "carve/deep_data_check.h"

#include <libdeflate.h>
#include <zlib.h>

#include <memory>

#include "carve/deep_records.h"

namespace rozodo::carve {

namespace {

constexpr std::size_t kPieceBuffer = std::size_t{64} * 1024;

struct Decompressor {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  ~Decompressor() { libdeflate_free_decompressor(d); }
  Decompressor() = default;
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
};

// One raw inflate stream, ended when it goes out of scope.
struct RawInflate {
  z_stream stream{};
  bool ready = false;
  // Negative window bits select raw deflate, the form ZIP members hold, without zlib's header and
  // checksum. The result is kept because inflateEnd may only follow a successful init.
  RawInflate() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
  ~RawInflate() {
    if (ready) inflateEnd(&stream);
  }
  RawInflate(const RawInflate&) = delete;
  RawInflate& operator=(const RawInflate&) = delete;
};

}  // namespace

// Each buffer continues the sum of the one before, so the order of the pieces counts; no pieces
// give 0.
std::uint32_t CrcOfPieces(VolumeBytes& volume, std::span<const ByteRange> pieces) {
  core::ByteBuffer buffer(kPieceBuffer);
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

InflateOutcome InflatePieces(VolumeBytes& volume, std::span<const ByteRange> pieces,
                             std::uint64_t largestOutput) {
  InflateOutcome outcome;
  RawInflate inflater;
  if (!inflater.ready) {
    outcome.failed = true;
    return outcome;
  }
  z_stream& z = inflater.stream;
  core::ByteBuffer in(kPieceBuffer);
  core::ByteBuffer out(kPieceBuffer);
  std::uint64_t fed = 0;  // input bytes handed to zlib so far
  std::uint32_t crc = 0;
  for (const ByteRange& piece : pieces) {
    for (std::uint64_t at = piece.begin; at < piece.end;) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), piece.end - at));
      const std::size_t got = volume.ReadAt(at, std::span(in).first(want));
      if (got == 0) break;
      at += got;
      fed += got;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(got);
      // One input buffer can expand to many output buffers, so inflate is called until the input
      // is used up.
      while (z.avail_in > 0) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        const std::size_t made = out.size() - z.avail_out;
        crc = libdeflate_crc32(crc, out.data(), made);
        outcome.produced += made;
        // Input handed over less what zlib left unread: after reads of 65536 and 34464 bytes with
        // 1000 left over, the stream has used 99000.
        outcome.consumed = fed - z.avail_in;
        outcome.crc = crc;
        if (status == Z_STREAM_END) {
          outcome.ended = true;
          return outcome;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
          outcome.failed = true;
          return outcome;
        }
        // Tested after each output buffer, so `produced` may pass the limit by up to 64 KiB when
        // this failure is reported.
        if (outcome.produced > largestOutput) {
          outcome.failed = true;
          return outcome;
        }
        if (status == Z_BUF_ERROR && made == 0) break;
      }
    }
  }
  // Drain what zlib still holds once the input has run out.
  for (;;) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_NO_FLUSH);
    const std::size_t made = out.size() - z.avail_out;
    crc = libdeflate_crc32(crc, out.data(), made);
    outcome.produced += made;
    outcome.crc = crc;
    outcome.consumed = fed - z.avail_in;
    if (status == Z_STREAM_END) {
      outcome.ended = true;
      break;
    }
    // Z_BUF_ERROR here means the input stopped in mid-stream. That leaves both `ended` and
    // `failed` false, which tells a caller that the data were good as far as they went.
    if (status != Z_OK || made == 0) {
      outcome.failed = status != Z_OK && status != Z_BUF_ERROR;
      break;
    }
  }
  return outcome;
}

bool InflatesWhole(VolumeBytes& volume, std::uint64_t at, std::uint64_t compressedSize,
                   std::uint64_t uncompressedSize, std::uint32_t crc) {
  const core::ByteBuffer in = ReadVolume(volume, at, static_cast<std::size_t>(compressedSize));
  if (in.empty() || in.size() != compressedSize) return false;  // no deflate stream is empty
  core::ByteBuffer out(static_cast<std::size_t>(uncompressedSize));
  // Allocated at a thread's first call and reused after it; one libdeflate decompressor must not
  // serve two threads at once.
  thread_local Decompressor decompressor;
  if (decompressor.d == nullptr) return false;
  std::size_t usedIn = 0;
  std::size_t madeOut = 0;
  const libdeflate_result result = libdeflate_deflate_decompress_ex(
      decompressor.d, in.data(), in.size(), out.data(), out.size(), &usedIn, &madeOut);
  // Given the two count pointers, libdeflate also succeeds when input is left over or the output
  // falls short, so both counts are compared before the CRC.
  return result == LIBDEFLATE_SUCCESS && usedIn == in.size() && madeOut == out.size() &&
         libdeflate_crc32(0, out.data(), out.size()) == crc;
}

}  // namespace rozodo::carve
