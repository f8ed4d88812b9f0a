#include "carve/deep/index/name_key.h"

#include <cstring>
#include <random>

namespace rozodo::carve {

namespace {

// Two 64-bit words multiplied to 128 bits and folded: the mixing step of the fast modern
// hashes, enough for names and much cheaper than a cryptographic hash per header.
std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t Word(const std::uint8_t* p, std::size_t n) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, n);
  return w;
}

struct Secret {
  std::uint64_t a;
  std::uint64_t b;
  Secret() {
    std::random_device device;
    a = (static_cast<std::uint64_t>(device()) << 32 | device()) | 1;
    b = (static_cast<std::uint64_t>(device()) << 32 | device()) | 1;
  }
};

const Secret& TheSecret() {
  static const Secret secret;
  return secret;
}

}  // namespace

std::uint64_t NameKey(core::ByteView name) {
  const Secret& s = TheSecret();
  constexpr std::uint64_t kOdd1 = 0xa0761d6478bd642fULL;
  constexpr std::uint64_t kOdd2 = 0xe7037ed1a0b428dbULL;
  std::uint64_t h = s.a ^ (name.size() * kOdd1);
  std::size_t i = 0;
  for (; i + 16 <= name.size(); i += 16) {
    h = Mix(Word(name.data() + i, 8) ^ s.b ^ h, Word(name.data() + i + 8, 8) ^ kOdd2);
  }
  const std::size_t rest = name.size() - i;
  const std::uint64_t low = rest > 8 ? Word(name.data() + i, 8) : Word(name.data() + i, rest);
  const std::uint64_t high = rest > 8 ? Word(name.data() + i + 8, rest - 8) : 0;
  h = Mix(low ^ s.b ^ h, high ^ kOdd2 ^ rest);
  return Mix(h ^ kOdd1, s.a ^ kOdd2);
}

}  // namespace rozodo::carve
