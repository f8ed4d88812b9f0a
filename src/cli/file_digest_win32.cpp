// SHA-256 by the system's own cryptography library (CNG), so the Windows program needs no
// other library for it.

// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#include <filesystem>
#include <fstream>
#include <vector>

#include "cli/file_digest.h"
#include "convert/hex_text.h"

namespace rozodo::cli {

namespace {

class Sha256 {
 public:
  Sha256() {
    if (::BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
      algorithm_ = nullptr;
      return;
    }
    if (::BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0) != 0) hash_ = nullptr;
  }
  ~Sha256() {
    if (hash_) ::BCryptDestroyHash(hash_);
    if (algorithm_) ::BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  bool ok() const { return hash_ != nullptr; }
  bool Add(const char* bytes, std::size_t count) {
    return ::BCryptHashData(hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes)),
                            static_cast<ULONG>(count), 0) == 0;
  }
  std::optional<core::ByteBuffer> Finish() {
    core::ByteBuffer digest(32);
    if (::BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0) != 0)
      return std::nullopt;
    return digest;
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

std::optional<std::string> Sha256OfFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                   std::ios::binary);
  if (!in) return std::nullopt;
  Sha256 digest;
  if (!digest.ok()) return std::nullopt;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0 && !digest.Add(buffer.data(), static_cast<std::size_t>(in.gcount())))
      return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  const std::optional<core::ByteBuffer> out = digest.Finish();
  if (!out) return std::nullopt;
  std::string hex = convert::HexOfBytes(*out);
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

}  // namespace rozodo::cli
