#pragma once
// A member's name as the index keeps it: a 64-bit hash keyed with a secret chosen when the
// process starts. Equal names give equal keys; a volume cannot be crafted so that two different
// names collide, since the key is not known outside the process, and by chance two of a billion
// names collide about once in forty thousand volumes. Where a key match decides what a saved
// file holds, the fields beside the name (method, time, sums, place) must agree as well.
#include <cstdint>

#include "core/byte_buffer.h"

namespace rozodo::carve {

std::uint64_t NameKey(core::ByteView name);

}  // namespace rozodo::carve
