#include "carve/walk/signature_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/constants.h"

namespace rozodo::carve {
namespace {

constexpr std::size_t kSector = 512;

// What the scan would find by searching every sector's window on its own.
std::vector<std::uint16_t> PerWindowFirstHits(core::ByteView chunk) {
  std::vector<std::uint16_t> hits;
  for (std::size_t start = 0; start < chunk.size(); start += kSector) {
    const std::size_t length = std::min(core::kSectorWindowBytes, chunk.size() - start);
    const int at = FirstSignatureInWindow(chunk.subspan(start, length));
    hits.push_back(at < 0 ? kNoSignature : static_cast<std::uint16_t>(at));
  }
  return hits;
}

void Put(core::ByteBuffer& bytes, std::size_t at, const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length && at + i < bytes.size(); ++i)
    bytes[at + i] = static_cast<std::uint8_t>(text[i]);
}

void ExpectSameAsPerWindow(const core::ByteBuffer& chunk) {
  const std::vector<std::uint16_t> perWindow = PerWindowFirstHits(chunk);
  std::vector<std::uint16_t> fast;
  FirstSignaturePerSector(chunk, fast);
  EXPECT_EQ(fast, perWindow);
  FirstSignaturePerSectorPortable(chunk, fast);
  EXPECT_EQ(fast, perWindow);
}

TEST(SignatureSearch, AgreesWithTheWindowSearchOnAdversarialChunks) {
  const std::size_t sectors = 64;
  core::ByteBuffer chunk(sectors * kSector, 0);
  // Signatures at the window edges: 509-511 fit their own window only.
  Put(chunk, 1 * kSector + 509, "PK\x03\x04", 4);
  Put(chunk, 2 * kSector + 510, "PK\x03\x04", 4);
  Put(chunk, 3 * kSector + 511, "PK\x03\x04", 4);
  Put(chunk, 4 * kSector + 512 - 4, "PK\x03\x04", 4);
  // Overlapping near-misses and two per sector.
  Put(chunk, 5 * kSector + 7, "PKPK\x03\x04", 6);
  Put(chunk, 6 * kSector + 100, "PK\x03\x04PK\x03\x04", 8);
  Put(chunk, 7 * kSector + 0, "PK\x03", 3);
  Put(chunk, 7 * kSector + 300, "PK\x03\x04", 4);
  Put(chunk, 8 * kSector + 0, "PK\x03\x04", 4);  // also in sector 7's window? no: it begins at 512
  Put(chunk, 9 * kSector + 5, "PPKK\x03\x04P\x4B\x03\x05", 10);
  for (std::size_t s = 10; s < 40; ++s) Put(chunk, s * kSector + (s * 37) % 512, "PK\x03\x04", 4);
  // A signature that ends in the last byte, and a tail shorter than a sector.
  Put(chunk, chunk.size() - 4, "PK\x03\x04", 4);
  ExpectSameAsPerWindow(chunk);

  // The last 3 bytes of the chunk cannot hold a whole signature.
  for (std::size_t cut = 1; cut <= 3; ++cut) {
    core::ByteBuffer tail(4 * kSector, 0);
    Put(tail, tail.size() - cut, "PK\x03\x04", cut);
    std::vector<std::uint16_t> hits;
    FirstSignaturePerSector(tail, hits);
    EXPECT_EQ(hits, std::vector<std::uint16_t>(4, kNoSignature));
  }

  // Every length around the vector step, with a signature at every position near the end.
  for (std::size_t length = 0; length < 80; ++length) {
    for (std::size_t at = 0; at + 4 <= length; ++at) {
      core::ByteBuffer small(length, 'P');
      Put(small, at, "PK\x03\x04", 4);
      ExpectSameAsPerWindow(small);
    }
  }
}

TEST(SignatureSearch, AgreesWithTheWindowSearchOnRandomChunks) {
  std::mt19937 random(20240611);
  // A small alphabet makes signatures and near-misses frequent.
  const std::uint8_t alphabet[] = {'P', 'K', 0x03, 0x04, 0x00};
  for (int round = 0; round < 20; ++round) {
    core::ByteBuffer chunk(kSector * (1 + random() % 40) + random() % 512);
    for (auto& byte : chunk) byte = alphabet[random() % sizeof alphabet];
    ExpectSameAsPerWindow(chunk);
  }
}

}  // namespace
}  // namespace rozodo::carve
