#include "convert/field_value.h"

#include <charconv>
#include <string>

#include "convert/radix.h"

namespace rozodo::convert {

std::int64_t LittleEndianFieldValue(std::string_view hex) {
  std::string padded(hex);
  padded.append(10, ' ');
  // Groups of two digits, joined in reverse order; spaces of missing groups drop out.
  std::string reordered;
  for (int group = 3; group >= 0; --group) {
    for (char c : padded.substr(static_cast<std::size_t>(group) * 2, 2)) {
      if (c != ' ') reordered.push_back(c);
    }
  }
  const std::string decimal = ConvertRadix(reordered, 16, 10);
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
  if (error != std::errc() || end != decimal.data() + decimal.size()) return 0;
  return static_cast<std::int64_t>(value);
}

}  // namespace rozodo::convert
