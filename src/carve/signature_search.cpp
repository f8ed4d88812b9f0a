/*
 * Finds, for each sector of a chunk, the offset of the first four-byte signature that starts in
 * it. Both chunk searches size the result with Prepare, then pass hits to Record in ascending
 * position, which is what makes the kept one the first. With SSE2 the bulk goes in blocks of 16
 * positions and the scalar search takes the end; otherwise the scalar search does it all.
 */
#include "carve/signature_search.h"

#include <cstring>

#include "core/constants.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rozodo::carve {

namespace {

constexpr std::uint8_t kSignature[4] = {0x50, 0x4B, 0x03, 0x04};
constexpr std::size_t kSector = static_cast<std::size_t>(core::kSectorBytes);

void Prepare(core::ByteView chunk, std::vector<std::uint16_t>& firstHits) {
  // Rounds up, so a partial last sector gets its own entry: with 512-byte sectors, 1025 bytes give
  // 3.
  firstHits.assign((chunk.size() + kSector - 1) / kSector, kNoSignature);
}

void Record(std::size_t position, std::vector<std::uint16_t>& firstHits) {
  // A signature that crosses a sector boundary belongs to the sector of its first byte: position
  // 1022 is offset 510 of sector 1.
  std::uint16_t& first = firstHits[position / kSector];
  if (first == kNoSignature) first = static_cast<std::uint16_t>(position % kSector);
}

bool SignatureAt(const std::uint8_t* p) { return std::memcmp(p, kSignature, sizeof kSignature) == 0; }

// Scalar search of the positions [from, chunk.size() - 3).
void SearchTail(core::ByteView chunk, std::size_t from, std::vector<std::uint16_t>& firstHits) {
  // Without this return the unsigned subtraction below would wrap and the search would run past
  // the data.
  if (chunk.size() < sizeof kSignature) return;
  const std::size_t last = chunk.size() - sizeof kSignature;
  const std::uint8_t* data = chunk.data();
  std::size_t at = from;
  while (at <= last) {
    const void* p = std::memchr(data + at, kSignature[0], last - at + 1);
    if (p == nullptr) return;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - data);
    if (SignatureAt(data + at)) Record(at, firstHits);
    ++at;
  }
}

}  // namespace

void FirstSignaturePerSectorPortable(core::ByteView chunk, std::vector<std::uint16_t>& firstHits) {
  Prepare(chunk, firstHits);
  SearchTail(chunk, 0, firstHits);
}

#if defined(__SSE2__)
// Compares 16 candidate positions at once: the four bytes of the signature against four loads
// shifted by one byte each; a set bit of the combined mask is a whole signature.
void FirstSignaturePerSector(core::ByteView chunk, std::vector<std::uint16_t>& firstHits) {
  Prepare(chunk, firstHits);
  const std::uint8_t* data = chunk.data();
  const __m128i b0 = _mm_set1_epi8(static_cast<char>(kSignature[0]));
  const __m128i b1 = _mm_set1_epi8(static_cast<char>(kSignature[1]));
  const __m128i b2 = _mm_set1_epi8(static_cast<char>(kSignature[2]));
  const __m128i b3 = _mm_set1_epi8(static_cast<char>(kSignature[3]));
  std::size_t at = 0;
  // Each step reads 19 bytes: 16 candidates and the 3 bytes the last candidate needs.
  while (chunk.size() >= 19 && at <= chunk.size() - 19) {
    const auto* p = reinterpret_cast<const __m128i*>(data + at);
    const __m128i m0 = _mm_cmpeq_epi8(_mm_loadu_si128(p), b0);
    const __m128i m1 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1)), b1);
    const __m128i m2 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 2)), b2);
    const __m128i m3 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 3)), b3);
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(m0, m1), _mm_and_si128(m2, m3))));
    while (mask != 0) {
      Record(at + static_cast<std::size_t>(__builtin_ctz(mask)), firstHits);
      // Clears the lowest set bit, so hits come out in ascending order: 0b10100 gives 2, then 4.
      mask &= mask - 1;
    }
    at += 16;
  }
  // Fewer than 19 bytes are left: a 512-byte chunk leaves the loop at 496, with positions 496 to
  // 508 still to test.
  SearchTail(chunk, at, firstHits);
}
#else
void FirstSignaturePerSector(core::ByteView chunk, std::vector<std::uint16_t>& firstHits) {
  FirstSignaturePerSectorPortable(chunk, firstHits);
}
#endif

int FirstSignatureInWindow(core::ByteView window) {
  // Adding on the left, not subtracting on the right, keeps a window under 4 bytes from wrapping.
  for (std::size_t at = 0; at + sizeof kSignature <= window.size(); ++at) {
    if (SignatureAt(window.data() + at)) return static_cast<int>(at);
  }
  return -1;
}

}  // namespace rozodo::carve
