#pragma once
// What tells an image file apart from the same file changed or replaced, read in one call: its
// size, when it was last written and (where the system says) which file it is. A kept image
// source is used again only while its file's stamp is the one it had when opened.
#include <cstdint>
#include <optional>
#include <string>

namespace rozodo::disk {

struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own units
  std::uint64_t device = 0;   // the file's identity, where the system tells it (0 otherwise)
  std::uint64_t file = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file at `path`; nothing for anything else (a block device, which
// tells no size so, a directory) or when it cannot be looked at.
std::optional<FileStamp> StampOfFile(const std::string& path);

}  // namespace rozodo::disk
