#include "carve/walk/signature_search.h"

#include <algorithm>
#include <cstring>

#include "carve/zip/format.h"
#include "core/constants.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rozodo::carve {

namespace {

constexpr const auto& kSignature = kLocalHeaderSignatureBytes;
constexpr std::size_t kSector = static_cast<std::size_t>(core::kSectorBytes);

void Prepare(core::ByteView chunk, std::vector<std::uint16_t>& firstHits) {
  firstHits.assign((chunk.size() + kSector - 1) / kSector, kNoSignature);
}

void Record(std::size_t position, std::vector<std::uint16_t>& firstHits) {
  std::uint16_t& first = firstHits[position / kSector];
  if (first == kNoSignature) first = static_cast<std::uint16_t>(position % kSector);
}

// Whether a local header signature starts at `p`; callers have checked that 4 bytes are there.
bool LocalSignatureStartsAt(const std::uint8_t* p) {
  return std::memcmp(p, kSignature, sizeof kSignature) == 0;
}

// Scalar search of the positions [from, chunk.size() - 3).
void SearchTail(core::ByteView chunk, std::size_t from, std::vector<std::uint16_t>& firstHits) {
  if (chunk.size() < sizeof kSignature) return;
  const std::size_t last = chunk.size() - sizeof kSignature;
  const std::uint8_t* data = chunk.data();
  std::size_t at = from;
  while (at <= last) {
    const void* p = std::memchr(data + at, kSignature[0], last - at + 1);
    if (p == nullptr) return;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - data);
    if (LocalSignatureStartsAt(data + at)) Record(at, firstHits);
    ++at;
  }
}

}  // namespace

void FirstSignaturePerSectorPortable(core::ByteView chunk, std::vector<std::uint16_t>& firstHits) {
  Prepare(chunk, firstHits);
  SearchTail(chunk, 0, firstHits);
}

#if defined(__SSE2__)
// Looks for "PK" at 64 candidate positions per step (two loads shifted by one byte per 16
// positions); the rare candidates are then checked for the whole signature. On disk data "PK"
// is uncommon, so most steps end at the combined mask being zero.
void FirstSignaturePerSector(core::ByteView chunk, std::vector<std::uint16_t>& firstHits) {
  Prepare(chunk, firstHits);
  const std::uint8_t* data = chunk.data();
  const __m128i p = _mm_set1_epi8(static_cast<char>(kSignature[0]));
  const __m128i k = _mm_set1_epi8(static_cast<char>(kSignature[1]));
  const auto pairs = [&](std::size_t at) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
    return static_cast<std::uint64_t>(static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(first, p), _mm_cmpeq_epi8(second, k)))));
  };
  constexpr std::size_t kStep = 64;
  // A step reads kStep + 1 bytes for its pairs, and a candidate needs 3 bytes after its 'P'.
  std::size_t at = 0;
  while (chunk.size() >= kStep + 3 && at <= chunk.size() - (kStep + 3)) {
    std::uint64_t mask =
        pairs(at) | pairs(at + 16) << 16 | pairs(at + 32) << 32 | pairs(at + 48) << 48;
    while (mask != 0) {
      const std::size_t candidate = at + static_cast<std::size_t>(__builtin_ctzll(mask));
      if (LocalSignatureStartsAt(data + candidate)) Record(candidate, firstHits);
      mask &= mask - 1;
    }
    at += kStep;
  }
  SearchTail(chunk, at, firstHits);
}
#else
void FirstSignaturePerSector(core::ByteView chunk, std::vector<std::uint16_t>& firstHits) {
  FirstSignaturePerSectorPortable(chunk, firstHits);
}
#endif

std::uint16_t ChunkSearch::FirstHit(std::size_t sector) {
  const std::size_t begin = sector * kSector;
  if (begin >= chunk_.size()) return kNoSignature;
  if (sector < first_ || sector >= first_ + hits_.size()) {
    first_ = sector - sector % kSliceSectors;
    const std::size_t from = first_ * kSector;
    // The slice's last window reaches 3 bytes into the next slice, as it does in the chunk.
    const std::size_t length = std::min(kSliceSectors * kSector + 3, chunk_.size() - from);
    FirstSignaturePerSector(chunk_.subspan(from, length), hits_);
    // Those 3 bytes count as a sector of their own there; no signature can start in them.
    if (hits_.size() > kSliceSectors) hits_.resize(kSliceSectors);
  }
  return hits_[sector - first_];
}

int FirstSignatureInWindow(core::ByteView window) {
  for (std::size_t at = 0; at + sizeof kSignature <= window.size(); ++at) {
    if (LocalSignatureStartsAt(window.data() + at)) return static_cast<int>(at);
  }
  return -1;
}

}  // namespace rozodo::carve
