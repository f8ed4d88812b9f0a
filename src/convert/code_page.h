#pragma once
// Member names are stored as bytes: UTF-8 when the header's flag says so, otherwise in the
// code page of the system that wrote the archive — for the archives this tool serves, code
// page 936 (GBK). Every front end shows them through MemberNameText, so the window and the
// command line always show the same name.
#include <string>

#include "core/byte_buffer.h"

namespace rozodo::convert {

// The charsets member names are written in.
enum class NameCharset { kCodePage936, kUtf8 };

// `bytes` in `charset` as UTF-8, with U+FFFD for each byte that starts no valid character (or
// starts one cut off at the end), decoding going on behind it. The system's own decoder does
// the work: iconv on POSIX systems, the code page tables on Windows.
std::string Utf8Of(core::ByteView bytes, NameCharset charset);
// GBK bytes as UTF-8; a byte sequence that is not GBK becomes U+FFFD and decoding goes on.
std::string Utf8OfCodePage936(core::ByteView bytes);
// A member name for display, as UTF-8: up to its first zero byte, decoded as UTF-8 when `utf8`
// is set and from GBK otherwise; bytes that do not decode become U+FFFD, never a failure.
std::string MemberNameText(core::ByteView name, bool utf8);

}  // namespace rozodo::convert
