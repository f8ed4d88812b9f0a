#pragma once
// The extra fields that follow a header's name: a run of (id, size, body) fields. The engine
// reads one of them, the ZIP64 field, whose body holds 8-byte values for those 32-bit fields of
// the header that hold FF FF FF FF, in a fixed order.
#include <cstdint>
#include <optional>

#include "core/byte_buffer.h"

namespace rozodo::carve {

struct Zip64Values {
  std::optional<std::uint64_t> uncompressed, compressed, offset;
};

// The ZIP64 field's values, for those asked for (the values present are those whose header
// field overflowed, in the order uncompressed size, compressed size, offset). The run is read
// until a field runs past its end; nothing is found past that.
Zip64Values ReadZip64Extra(core::ByteView extra, bool wantUncompressed, bool wantCompressed,
                           bool wantOffset);

// The extra fields without the ZIP64 one, for a header that is written anew.
core::ByteBuffer WithoutZip64Extra(core::ByteView extra);

}  // namespace rozodo::carve
