#include "convert/radix.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace rozodo::convert {

namespace {

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A non-negative integer of any size as base-2^32 digits, least significant first, with no
// zero digit at the top (zero is the empty vector). Own code rather than a big-number library:
// the conversion needs only a multiply-add and a division by a small number, and it builds the
// same on every platform we target (no GMP package exists for the Windows cross toolchain).
using Limbs = std::vector<std::uint32_t>;

void MultiplyAdd(Limbs& number, std::uint32_t factor, std::uint32_t addend) {
  std::uint64_t carry = addend;
  for (std::uint32_t& limb : number) {
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) number.push_back(static_cast<std::uint32_t>(carry));
  while (!number.empty() && number.back() == 0) number.pop_back();
}

// Divides in place and returns the remainder.
std::uint32_t DivideSmall(Limbs& number, std::uint32_t divisor) {
  std::uint64_t remainder = 0;
  for (auto limb = number.rbegin(); limb != number.rend(); ++limb) {
    const std::uint64_t part = (remainder << 32) | *limb;
    *limb = static_cast<std::uint32_t>(part / divisor);
    remainder = part % divisor;
  }
  while (!number.empty() && number.back() == 0) number.pop_back();
  return static_cast<std::uint32_t>(remainder);
}

// The base the digits are written in: 2..36 as given, a negative base by its size, and the
// bases that write no number (-1, 0, 1) as 10. Beyond 36 the alphabet has no digits: 36.
std::uint32_t OutputBase(std::int32_t to) {
  const std::int64_t size = to < 0 ? -std::int64_t{to} : std::int64_t{to};
  if (size < 2) return 10;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(size, 36));
}

}  // namespace

std::string ChineseNumeral(std::int32_t value) {
  static constexpr const char* kOnes[] = {"零", "一", "二", "三", "四",
                                          "五", "六", "七", "八", "九"};
  if (value < 0 || value > 99) return std::to_string(value);
  if (value < 10) return kOnes[value];
  std::string text;
  if (value >= 20) text += kOnes[value / 10];
  text += "十";
  if (value % 10 != 0) text += kOnes[value % 10];
  return text;
}

std::string ConvertRadix(std::string_view digits, std::int32_t from, std::int32_t to) {
  std::string input = UpperAscii(digits);
  const std::string_view valid =
      DIGITS.substr(0, static_cast<std::size_t>(std::clamp(from, 0, 36)));
  for (char c : input) {
    if (valid.find(c) == std::string_view::npos) {
      return "参数错误-" + input + "不是一个有效的" + ChineseNumeral(from) + "进制数！";
    }
  }
  if (from == to) return input;

  // A base below 1 has no digits, so only the empty text got here: it is 0.
  const auto inputBase = static_cast<std::uint32_t>(std::max(from, 1));
  Limbs value;
  for (char c : input) {
    MultiplyAdd(value, inputBase, static_cast<std::uint32_t>(DIGITS.find(c)));
  }
  const std::uint32_t base = OutputBase(to);
  std::string out;
  do {
    out.push_back(DIGITS[DivideSmall(value, base)]);
  } while (!value.empty());
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace rozodo::convert
