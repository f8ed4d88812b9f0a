#pragma once
// The scan's chunk buffers, set up so that filling them the first time is cheap.
#include "core/byte_buffer.h"
#include "core/constants.h"

namespace rozodo::carve {

// Gives `buffer` room for `bytes` (a whole chunk, or a little more to start it on a page
// boundary) unless it has it already. On Linux the memory is asked for in huge pages: faulting
// in 51,200,000 bytes page by page costs more than reading several chunks from the page cache.
void ReserveChunkBuffer(core::ByteBuffer& buffer, std::size_t bytes = core::kChunkBytes);

}  // namespace rozodo::carve
