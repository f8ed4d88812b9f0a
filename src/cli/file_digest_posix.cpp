/*
 * Computes both digests in one read of the file, feeding each block to two OpenSSL contexts side
 * by side. Start prepares a context, and Finish closes it and yields the hex text. A failure to
 * open, set up, read or finish gives nothing at all, so a caller never gets one digest without the
 * other.
 */
#include <openssl/evp.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <vector>

#include "cli/file_digest.h"
#include "convert/hex_text.h"

namespace rozodo::cli {

namespace {

using Digest = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

Digest Start(const EVP_MD* type) {
  Digest digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Resetting frees the context, so a null result covers both a failed allocation and an algorithm
  // the library refuses.
  if (digest && EVP_DigestInit_ex(digest.get(), type, nullptr) != 1) digest.reset();
  return digest;
}

std::optional<std::string> Finish(EVP_MD_CTX* digest) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(digest, out, &length) != 1) return std::nullopt;
  std::string hex = convert::HexOfBytes(core::ByteView(out, length));
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

}  // namespace

std::optional<FileDigests> DigestsOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const Digest md5 = Start(EVP_md5());
  const Digest sha256 = Start(EVP_sha256());
  if (!md5 || !sha256) return std::nullopt;
  std::vector<char> buffer(1 << 20);
  // The last short read sets the stream's fail state but still delivers bytes, so the count
  // decides: a 1.5 MiB file gives 1048576 bytes, then 524288, and the loop ends.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) continue;
    EVP_DigestUpdate(md5.get(), buffer.data(), got);
    EVP_DigestUpdate(sha256.get(), buffer.data(), got);
  }
  // Reaching the end also sets failbit, so only badbit tells a real read error from a finished
  // file.
  if (in.bad()) return std::nullopt;
  std::optional<std::string> md5Hex = Finish(md5.get());
  std::optional<std::string> sha256Hex = Finish(sha256.get());
  if (!md5Hex || !sha256Hex) return std::nullopt;
  return FileDigests{std::move(*md5Hex), std::move(*sha256Hex)};
}

}  // namespace rozodo::cli
