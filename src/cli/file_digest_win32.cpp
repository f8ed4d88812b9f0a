// MD5 and SHA-256 by the system's own cryptography library (CNG), so the Windows program needs
// no other library for them.

// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#include <cctype>
#include <filesystem>
#include <fstream>
#include <vector>

#include "cli/file_digest.h"
#include "convert/hex_text.h"

namespace rozodo::cli {

namespace {

// Owns one CNG algorithm provider and one hash object made from it. Call ok() first, since Add and
// Finish use the handle unchecked; then Add any number of times and Finish once, after which the
// hash takes no more data.
class Hash {
 public:
  // `bytes` is the digest length Finish allocates, so it must match the algorithm: 16 for MD5, 32
  // for SHA-256.
  Hash(LPCWSTR algorithm, std::size_t bytes) : bytes_(bytes) {
    if (::BCryptOpenAlgorithmProvider(&algorithm_, algorithm, nullptr, 0) != 0) {
      algorithm_ = nullptr;
      return;
    }
    if (::BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0) != 0) hash_ = nullptr;
  }
  ~Hash() {
    // The hash goes before the provider it was created from; null handles from a failed
    // constructor are skipped.
    if (hash_) ::BCryptDestroyHash(hash_);
    if (algorithm_) ::BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  // A copy would hold the same handles and release them twice.
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  bool ok() const { return hash_ != nullptr; }
  bool Add(const char* bytes, std::size_t count) {
    // The API takes a non-const pointer though it only reads the input, hence the const_cast.
    return ::BCryptHashData(hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes)),
                            static_cast<ULONG>(count), 0) == 0;
  }
  // The digest as lower-case hex.
  std::optional<std::string> Finish() {
    core::ByteBuffer digest(bytes_);
    if (::BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0) != 0)
      return std::nullopt;
    std::string hex = convert::HexOfBytes(digest);
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
  }

 private:
  std::size_t bytes_;
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

std::optional<FileDigests> DigestsOfFile(const std::string& path) {
  // The path is taken as UTF-8; a plain narrow string would be decoded in the system's code page
  // and miss names outside it.
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                   std::ios::binary);
  if (!in) return std::nullopt;
  Hash md5(BCRYPT_MD5_ALGORITHM, 16);
  Hash sha256(BCRYPT_SHA256_ALGORITHM, 32);
  if (!md5.ok() || !sha256.ok()) return std::nullopt;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0 && (!md5.Add(buffer.data(), got) || !sha256.Add(buffer.data(), got)))
      return std::nullopt;
  }
  // The loop also ends at the end of the file, which is no error; only badbit means the contents
  // were not read whole.
  if (in.bad()) return std::nullopt;
  std::optional<std::string> md5Hex = md5.Finish();
  std::optional<std::string> sha256Hex = sha256.Finish();
  if (!md5Hex || !sha256Hex) return std::nullopt;
  return FileDigests{std::move(*md5Hex), std::move(*sha256Hex)};
}

}  // namespace rozodo::cli
