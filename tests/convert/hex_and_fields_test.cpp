/*
 * Checks the conversions between raw bytes, hex text and numbers in other bases. Tables of known
 * answers pin down the hex writer, the little-endian decoder and the radix converter. The field
 * reader that works straight on bytes is then compared with the route through hex text, so the
 * decoder's own table backs that comparison.
 */
#include <gtest/gtest.h>

#include <random>

#include "convert/field_value.h"
#include "convert/hex_text.h"
#include "convert/radix.h"

namespace rozodo::convert {
namespace {

TEST(HexOfBytes, WritesTwoUpperCaseDigitsPerByte) {
  EXPECT_EQ(HexOfBytes(core::ByteBuffer{}), "");
  EXPECT_EQ(HexOfBytes(core::ByteBuffer{0x00}), "00");
  EXPECT_EQ(HexOfBytes(core::ByteBuffer{0xFF}), "FF");
  EXPECT_EQ(HexOfBytes(core::ByteBuffer{0x0A, 0x1F}), "0A1F");
  EXPECT_EQ(HexOfBytes(core::ByteBuffer{0x50, 0x4B, 0x03, 0x04}), "504B0304");
}

// The lowest byte comes first: 3412 is 0x1234, or 4660. Only the first four bytes count, so
// 0100000002 gives 1, and empty text gives 0.
TEST(LittleEndianFieldValue, DecodesFieldsOfEveryWidth) {
  struct Case {
    const char* hex;
    std::int64_t value;
  };
  const Case cases[] = {
      {"0A00", 10},
      {"3412", 4660},
      {"00100000", 4096},
      {"FFFF", 65535},
      {"FFFFFF7F", 2147483647},
      {"1E", 30},
      {"", 0},
      {"563412", 1193046},
      {"0100000002", 1},
      // 2^31 and more keep their exact unsigned value.
      {"00000080", 2147483648LL},
      {"FFFFFFFF", 4294967295LL},
  };
  for (const Case& c : cases) EXPECT_EQ(LittleEndianFieldValue(c.hex), c.value) << c.hex;
}

TEST(FieldValueAt, AgreesWithTheTextRouteOnRandomAndCutFields) {
  // The fixed seed repeats the same rounds on every run, so a failure can be reproduced.
  std::mt19937 random(7);
  core::ByteBuffer data(64);
  for (int round = 0; round < 2000; ++round) {
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    // Sizes run from 0 to 69 and are capped at 64 below, so empty and full views both occur.
    // Offsets reach 69 too and may lie past the end.
    const std::size_t size = random() % 70;
    const core::ByteView view(data.data(), std::min(size, data.size()));
    const std::size_t offset = random() % 70;
    const std::size_t width = 1 + random() % 4;
    core::ByteView part;
    // A field cut by the end keeps the bytes that are there: offset 8, width 4 in a 10-byte view
    // leaves two. From the end onwards the part stays empty and the expected value is 0.
    if (offset < view.size()) part = view.subspan(offset, std::min(width, view.size() - offset));
    EXPECT_EQ(FieldValueAt(view, offset, width), LittleEndianFieldValue(HexOfBytes(part)));
  }
}

// Equal bases only change the case, so 00ff keeps its zeros and empty text stays empty. A real
// conversion drops leading zeros and turns empty text into 0.
TEST(ConvertRadix, ConvertsExactlyBetweenBases) {
  struct Case {
    const char* digits;
    int from;
    int to;
    const char* out;
  };
  const Case cases[] = {
      {"FF", 16, 10, "255"},
      {"ff", 16, 10, "255"},
      {"0010", 16, 10, "16"},
      {"1A", 16, 2, "11010"},
      {"255", 10, 16, "FF"},
      {"Z", 36, 10, "35"},
      {"", 16, 10, "0"},
      {"", 16, 16, ""},
      {"00ff", 16, 16, "00FF"},
      {"10000000000000000", 16, 10, "18446744073709551616"},
      {"000", 2, 10, "0"},
      {"ZZ", 36, 2, "10100001111"},
      // Far past 64 bits, both ways.
      {"100000000000000000000000000000000", 16, 10, "340282366920938463463374607431768211456"},
      {"340282366920938463463374607431768211455", 10, 16, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertRadix(c.digits, c.from, c.to), c.out) << c.digits;
}

// The message quotes the whole input in upper case and names the source base in Chinese numerals.
// Digits are checked even when both bases are equal, as 9 in base 8 shows.
TEST(ConvertRadix, ReportsTheFirstInvalidDigitAsErrorText) {
  EXPECT_EQ(ConvertRadix("1g", 16, 10), "参数错误-1G不是一个有效的十六进制数！");
  EXPECT_EQ(ConvertRadix("19", 8, 10), "参数错误-19不是一个有效的八进制数！");
  EXPECT_EQ(ConvertRadix("9", 8, 8), "参数错误-9不是一个有效的八进制数！");
  EXPECT_EQ(ChineseNumeral(36), "三十六");
  EXPECT_EQ(ChineseNumeral(10), "十");
  EXPECT_EQ(ChineseNumeral(2), "二");
}

}  // namespace
}  // namespace rozodo::convert
