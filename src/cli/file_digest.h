#pragma once
#include <optional>
#include <string>

namespace rozodo::cli {

// SHA-256 of a file's contents as lower-case hex; nothing when the file cannot be read.
std::optional<std::string> Sha256OfFile(const std::string& path);

}  // namespace rozodo::cli
