#include "convert/radix.h"

#include <gmpxx.h>

#include <algorithm>
#include <cctype>

namespace rozodo::convert {

namespace {

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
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

  mpz_class value = 0;
  for (char c : input) {
    value *= from;
    value += static_cast<unsigned long>(DIGITS.find(c));
  }
  std::string out = value.get_str(to);  // GMP writes letters in lower case and zero as "0"
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace rozodo::convert
