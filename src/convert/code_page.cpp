/*
 * Chooses the charset and leaves the decoding to Utf8Of.
 */
#include "convert/code_page.h"

#include <algorithm>

namespace rozodo::convert {

std::string Utf8OfCodePage936(core::ByteView bytes) {
  return Utf8Of(bytes, NameCharset::kCodePage936);
}

std::string MemberNameText(core::ByteView name, bool utf8) {
  // With no zero byte, find gives the end and the whole name is shown.
  const core::ByteView shown = name.first(static_cast<std::size_t>(
      std::find(name.begin(), name.end(), std::uint8_t{0}) - name.begin()));
  return Utf8Of(shown, utf8 ? NameCharset::kUtf8 : NameCharset::kCodePage936);
}

}  // namespace rozodo::convert
