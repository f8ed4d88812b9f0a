// Code page 936 decoded by the system's own table.
#include <windows.h>

#include "convert/code_page.h"
#include "convert/wide_text.h"

namespace rozodo::convert {

namespace {

constexpr UINT kCodePage936 = 936;

// The bytes as UTF-16, or nothing when any of them is not a character of code page 936.
bool DecodeStrictly(const std::uint8_t* bytes, int count, std::wstring& out) {
  const auto* text = reinterpret_cast<const char*>(bytes);
  const int length =
      ::MultiByteToWideChar(kCodePage936, MB_ERR_INVALID_CHARS, text, count, nullptr, 0);
  if (length <= 0) return false;
  out.resize(static_cast<std::size_t>(length));
  ::MultiByteToWideChar(kCodePage936, MB_ERR_INVALID_CHARS, text, count, out.data(), length);
  return true;
}

}  // namespace

std::string Utf8OfCodePage936(core::ByteView bytes) {
  if (bytes.empty()) return {};
  std::wstring wide;
  if (DecodeStrictly(bytes.data(), static_cast<int>(bytes.size()), wide)) return Utf8OfWide(wide);
  // Somewhere a byte starts no character: go character by character, replace one byte where
  // neither a two-byte nor a one-byte character starts, and go on behind it.
  std::wstring out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes[at] < 0x80) {
      out.push_back(static_cast<wchar_t>(bytes[at]));
      ++at;
    } else if (at + 1 < bytes.size() && DecodeStrictly(bytes.data() + at, 2, wide)) {
      out += wide;
      at += 2;
    } else {
      out.push_back(L'\xFFFD');
      ++at;
    }
  }
  return Utf8OfWide(out);
}

}  // namespace rozodo::convert
