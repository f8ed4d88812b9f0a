#pragma once
// The preview's walk over an entry's range: where the first local header lies, and the member
// names of the chain of local headers from there.
#include <cstdint>
#include <functional>

#include "carve/read/range_reader.h"
#include "core/byte_buffer.h"

namespace rozodo::carve {

// Position of the first local header signature among the range's first 515 bytes (so one
// that starts at byte 509..511 of the first sector is still found); 0 when there is none.
std::uint64_t FindFirstHeader(RangeReader& range);

// Lists the header at `position` whatever it holds, then every header that the chain of entry
// lengths reaches while a local header signature stands there. A name ends at its first zero
// byte or at the end of the range; `utf8` is general-purpose flag bit 11.
void WalkMemberNames(RangeReader& range, std::uint64_t position,
                     const std::function<void(core::ByteView name, bool utf8)>& list);

}  // namespace rozodo::carve
