#pragma once
// The scan's one chunk buffer, set up so that filling it the first time is cheap.
#include "core/byte_buffer.h"

namespace rozodo::carve {

// Gives `buffer` room for a whole chunk unless it has it already. On Linux the memory is
// asked for in huge pages: faulting in 51,200,000 bytes page by page costs more than reading
// several chunks from the page cache.
void ReserveChunkBuffer(core::ByteBuffer& buffer);

}  // namespace rozodo::carve
