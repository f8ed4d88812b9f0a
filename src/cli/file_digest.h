#pragma once
#include <optional>
#include <string>

namespace rozodo::cli {

// A file's MD5 and SHA-256 as lower-case hex, from one pass over its contents.
struct FileDigests {
  std::string md5;
  std::string sha256;
};

// Nothing when the file cannot be read.
std::optional<FileDigests> DigestsOfFile(const std::string& path);

}  // namespace rozodo::cli
