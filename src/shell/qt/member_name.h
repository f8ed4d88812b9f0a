#pragma once
// Member names as archives store them: UTF-8 when the header's flag says so, else the
// Simplified Chinese code page (GBK, a superset of code page 936).
#include <QString>

#include "core/byte_buffer.h"

namespace rozodo::shell {

// Decodes a stored member name for display. A name is shown up to its first zero byte;
// bytes that do not decode become replacement characters, never a failure.
QString DecodeMemberName(core::ByteView name, bool utf8);

// The GBK decoder behind DecodeMemberName when Qt's ICU lacks GBK; open for tests.
QString DecodeGbkWithIconv(core::ByteView bytes);

}  // namespace rozodo::shell
