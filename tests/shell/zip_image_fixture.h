#pragma once
// Small disk images for the window tests of every toolkit: stored ZIP archives written at
// chosen sectors of zero-filled images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_buffer.h"

namespace rozodo::testing {

inline void PutLittleEndian(core::ByteBuffer& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

struct ZipMember {
  std::string name;   // the bytes stored as the name
  std::size_t size;   // stored data bytes
  bool utf8 = false;  // general purpose flag bit 11
};

// A ZIP archive with stored members: local headers with their data, then a central directory
// and its end record. Checksums are left 0: carving reads none of them.
inline core::ByteBuffer StoredZip(const std::vector<ZipMember>& members) {
  core::ByteBuffer out;
  std::vector<std::uint32_t> offsets;
  for (const ZipMember& m : members) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    PutLittleEndian(out, 0x04034B50, 4);
    PutLittleEndian(out, 10, 2);                   // version needed
    PutLittleEndian(out, m.utf8 ? 0x0800 : 0, 2);  // flags
    PutLittleEndian(out, 0, 2);                    // stored
    PutLittleEndian(out, 0, 4);                    // time, date
    PutLittleEndian(out, 0, 4);                    // CRC-32
    PutLittleEndian(out, static_cast<std::uint32_t>(m.size), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(m.size), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(m.name.size()), 2);
    PutLittleEndian(out, 0, 2);
    out.insert(out.end(), m.name.begin(), m.name.end());
    out.insert(out.end(), m.size, static_cast<std::uint8_t>('x'));
  }
  const auto directoryStart = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ZipMember& m = members[i];
    PutLittleEndian(out, 0x02014B50, 4);
    PutLittleEndian(out, 20, 2);
    PutLittleEndian(out, 10, 2);
    PutLittleEndian(out, m.utf8 ? 0x0800 : 0, 2);
    PutLittleEndian(out, 0, 2);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(m.size), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(m.size), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(m.name.size()), 2);
    PutLittleEndian(out, 0, 2);  // extra
    PutLittleEndian(out, 0, 2);  // comment
    PutLittleEndian(out, 0, 2);  // disk
    PutLittleEndian(out, 0, 2);  // internal attributes
    PutLittleEndian(out, 0, 4);  // external attributes
    PutLittleEndian(out, offsets[i], 4);
    out.insert(out.end(), m.name.begin(), m.name.end());
  }
  const auto directorySize = static_cast<std::uint32_t>(out.size()) - directoryStart;
  PutLittleEndian(out, 0x06054B50, 4);
  PutLittleEndian(out, 0, 4);
  PutLittleEndian(out, static_cast<std::uint32_t>(members.size()), 2);
  PutLittleEndian(out, static_cast<std::uint32_t>(members.size()), 2);
  PutLittleEndian(out, directorySize, 4);
  PutLittleEndian(out, directoryStart, 4);
  PutLittleEndian(out, 0, 2);
  return out;
}

struct PlacedArchive {
  std::int64_t sector;
  core::ByteBuffer bytes;
};

// An image file of `sectors` zero sectors with the archives written at their sectors.
inline std::string WriteImage(const std::filesystem::path& file, std::int64_t sectors,
                              const std::vector<PlacedArchive>& archives) {
  core::ByteBuffer image(static_cast<std::size_t>(sectors) * 512, 0);
  for (const PlacedArchive& a : archives) {
    std::copy(a.bytes.begin(), a.bytes.end(), image.begin() + a.sector * 512);
  }
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  return file.string();
}

inline core::ByteBuffer ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return core::ByteBuffer(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace rozodo::testing
