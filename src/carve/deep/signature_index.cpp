/*
 * Scans the volume in 4 MiB windows for the four-byte ZIP signatures and sorts their positions
 * into one list per record kind, each in ascending order. Only the four bytes are compared, so a
 * position is a candidate that its reader still has to parse.
 */
#include "carve/deep/signature_index.h"

#include <cstring>

#include "core/byte_buffer.h"

namespace rozodo::carve {

namespace {

constexpr std::size_t kWindow = std::size_t{4} << 20;
constexpr std::size_t kOverlap = 3;  // a signature that starts in a window's last 3 bytes

}  // namespace

SignatureIndex IndexSignatures(VolumeReader& volume, std::size_t limit,
                               const std::function<void(double)>& progress,
                               const std::function<bool()>& stop) {
  SignatureIndex index;
  core::ByteBuffer window(kWindow + kOverlap);
  std::size_t found = 0;
  const std::uint64_t size = volume.Size();
  for (std::uint64_t base = 0; base < size; base += kWindow) {
    if (stop && stop()) {
      index.stopped = true;
      break;
    }
    const std::size_t n = volume.ReadAt(base, window);
    const std::uint8_t* p = window.data();
    // Positions whose 4 bytes lie in this window and start before the next one.
    const std::size_t starts = std::min(n, kWindow);
    std::size_t at = 0;
    while (at < starts) {
      const void* hit = std::memchr(p + at, 'P', starts - at);
      if (hit == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
      if (at + 4 <= n && p[at + 1] == 'K') {
        std::vector<std::uint64_t>* list = nullptr;
        if (p[at + 2] == 3 && p[at + 3] == 4) list = &index.localHeaders;
        if (p[at + 2] == 1 && p[at + 3] == 2) list = &index.centralHeaders;
        if (p[at + 2] == 5 && p[at + 3] == 6) list = &index.endRecords;
        if (p[at + 2] == 7 && p[at + 3] == 8) list = &index.dataDescriptors;
        if (list != nullptr) {
          // With a limit of 2, the third signature sets truncated and is dropped; exactly two
          // leave it false.
          if (found++ == limit) {
            index.truncated = true;
            return index;
          }
          list->push_back(base + at);
        }
      }
      ++at;
    }
    if (progress) progress(static_cast<double>(base + starts) / static_cast<double>(size));
  }
  return index;
}

}  // namespace rozodo::carve
