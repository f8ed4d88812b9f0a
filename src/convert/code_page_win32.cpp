// Charsets decoded by the system's own code page tables.
#include <windows.h>

#include <algorithm>

#include "convert/code_page.h"
#include "convert/wide_text.h"

namespace rozodo::convert {

namespace {

constexpr UINT kCodePage936 = 936;

// The bytes as UTF-16, or false when any of them is not part of a character of `codePage`.
bool DecodeStrictly(UINT codePage, const std::uint8_t* bytes, std::size_t count,
                    std::wstring& out) {
  const auto* text = reinterpret_cast<const char*>(bytes);
  const int size = static_cast<int>(count);
  const int length = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, size, nullptr, 0);
  if (length <= 0) return false;
  out.resize(static_cast<std::size_t>(length));
  ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, size, out.data(), length);
  return true;
}

}  // namespace

std::string Utf8Of(core::ByteView bytes, NameCharset charset) {
  if (bytes.empty()) return {};
  const UINT codePage = charset == NameCharset::kUtf8 ? CP_UTF8 : kCodePage936;
  std::wstring wide;
  if (DecodeStrictly(codePage, bytes.data(), bytes.size(), wide)) return Utf8OfWide(wide);
  // Somewhere a byte starts no character: go character by character, taking the shortest
  // sequence that decodes (a code page 936 character above ASCII has two bytes, a UTF-8 one up
  // to four), replacing one byte where none does, and going on behind it.
  std::wstring out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t shortest = charset == NameCharset::kCodePage936 && bytes[at] >= 0x80 ? 2 : 1;
    const std::size_t longest =
        std::min<std::size_t>(charset == NameCharset::kUtf8 ? 4 : 2, bytes.size() - at);
    std::size_t used = 0;
    for (std::size_t length = shortest; length <= longest && used == 0; ++length) {
      if (DecodeStrictly(codePage, bytes.data() + at, length, wide)) used = length;
    }
    if (used == 0) {
      out.push_back(L'\xFFFD');
      used = 1;
    } else {
      out += wide;
    }
    at += used;
  }
  return Utf8OfWide(out);
}

}  // namespace rozodo::convert
