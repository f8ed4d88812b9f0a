#pragma once
// UTF-8 and UTF-16 (the Windows API's wide texts) into each other. Only on Windows.
#include <string>
#include <string_view>

namespace rozodo::convert {

// Invalid sequences become U+FFFD.
std::wstring WideOfUtf8(std::string_view utf8);
std::string Utf8OfWide(std::wstring_view wide);

}  // namespace rozodo::convert
