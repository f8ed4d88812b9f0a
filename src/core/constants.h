#pragma once
// Fixed sizes and numbers that every layer agrees on.
#include <cstdint>

namespace rozodo::core {

inline constexpr std::int64_t kSectorBytes = 512;
inline constexpr std::int32_t kSectorsPerChunk = 100000;
inline constexpr std::uint32_t kChunkBytes = 51200000;  // kSectorsPerChunk * kSectorBytes
inline constexpr std::uint32_t kWalkBlockBytes = 8192;  // 16 sectors read per header step
inline constexpr std::uint32_t kWalkHeadBytes =
    1024;  // part of a block searched for a central directory
inline constexpr std::uint32_t kDiskSectorBytes = 512;  // boot records
inline constexpr std::size_t kSectorWindowBytes =
    515;  // a sector plus the first 3 bytes of the next

// Written into CurrentSector by a Stop press. It works because no volume served has this many
// sectors.
inline constexpr std::int64_t kStopSentinel = 55555555555;
inline constexpr std::int32_t kFirstArchiveNumber = 10000000;

inline constexpr int kProgressTimerMs = 200;

static_assert(kChunkBytes == kSectorsPerChunk * kSectorBytes);

}  // namespace rozodo::core
