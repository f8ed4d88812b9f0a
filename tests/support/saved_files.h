#pragma once
// Looking at what a save left behind, and the sector patterns it is compared with.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/byte_buffer.h"

namespace rozodo::testing {

// Bytes that differ from sector to sector and within each, so a shifted or zeroed sector shows.
inline core::ByteBuffer Pattern(std::size_t sectors) {
  core::ByteBuffer image(sectors * 512);
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13 ^ i / 512);
  return image;
}

// Sectors [start, start + count) of `image` as text, to compare with a file's contents.
inline std::string Slice(const core::ByteBuffer& image, std::int64_t start, std::int64_t count) {
  const auto from = image.begin() + start * 512;
  return {from, from + count * 512};
}

inline std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every name in the directory, hidden temporary files included, sorted.
inline std::vector<std::string> DirectoryNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(dir))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace rozodo::testing
