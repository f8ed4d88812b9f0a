#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace rozodo::convert {

// The digit alphabet of every base from 2 to 36; a digit's value is its position.
inline constexpr std::string_view DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Rewrites `digits` (base `from`) in base `to`, exactly, whatever the length. Letters are
// upper-cased first. A character that is not a digit of base `from` yields the error text
// "参数错误-<input>不是一个有效的<base in Chinese numerals>进制数！" instead of a number.
// Equal bases return the upper-cased input untouched (leading zeros stay).
std::string ConvertRadix(std::string_view digits, std::int32_t from, std::int32_t to);

// Chinese numeral of 0..99 as in a money amount without its unit ("十六" for 16).
std::string ChineseNumeral(std::int32_t value);

}  // namespace rozodo::convert
