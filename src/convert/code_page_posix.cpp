// Charsets decoded with iconv, where the C library has it.
#include <iconv.h>

#include <cerrno>

#include "convert/code_page.h"

namespace rozodo::convert {

std::string Utf8Of(core::ByteView bytes, NameCharset charset) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  iconv_t converter = iconv_open("UTF-8", charset == NameCharset::kUtf8 ? "UTF-8" : "GBK");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): (iconv_t)-1 is iconv_open's failure value
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    // No table for the charset on this system: keep ASCII, mark the rest.
    for (std::uint8_t b : bytes) {
      if (b < 0x80) {
        out.push_back(static_cast<char>(b));
      } else {
        out += kReplacement;
      }
    }
    return out;
  }
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  std::size_t inLeft = bytes.size();
  std::string buffer(4 * bytes.size() + 4, '\0');
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t done = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
    if (done != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // An invalid or cut-off sequence: replace one byte and go on behind it.
    out += kReplacement;
    ++in;
    --inLeft;
  }
  iconv_close(converter);
  return out;
}

}  // namespace rozodo::convert
