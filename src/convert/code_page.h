#pragma once
// Member names are stored as bytes: UTF-8 when the header's flag says so, otherwise in the
// code page of the system that wrote the archive — for the archives this tool serves, code
// page 936 (GBK). Front ends show them as UTF-8.
#include <string>

#include "core/byte_buffer.h"

namespace rozodo::convert {

// GBK bytes as UTF-8; a byte sequence that is not GBK becomes U+FFFD and decoding goes on.
std::string Utf8OfCodePage936(core::ByteView bytes);
// A member name as UTF-8: taken as it is when `utf8` is set, else decoded from GBK.
std::string MemberNameText(core::ByteView name, bool utf8);

}  // namespace rozodo::convert
