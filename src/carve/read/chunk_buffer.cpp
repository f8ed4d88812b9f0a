/*
 * Allocates chunk buffers and, on Linux, advises the kernel to back them with huge pages.
 */
#include "carve/read/chunk_buffer.h"

#include <cstdint>

#include "core/constants.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace rozodo::carve {

namespace {

void AdviseHugePages([[maybe_unused]] std::uint8_t* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  // Only whole 2 MiB pages inside the buffer count: 6 MiB starting at 3 MiB gives the range from 4
  // to 8 MiB.
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  // Only advice: where the kernel declines, the buffer works the same with small pages.
  if (last > first) madvise(data + (first - begin), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace

void ReserveChunkBuffer(core::ByteBuffer& buffer, std::size_t bytes) {
  if (buffer.capacity() >= bytes) return;
  core::ByteBuffer fresh;
  fresh.reserve(bytes);
  AdviseHugePages(fresh.data(), fresh.capacity());
  // The buffer comes back empty; its old bytes are freed with `fresh`, so views into them end
  // here.
  buffer.swap(fresh);
}

}  // namespace rozodo::carve
