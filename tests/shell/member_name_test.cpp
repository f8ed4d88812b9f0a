// Member names decode for display by their flag: UTF-8, else code page 936.
#include "shell/qt/member_name.h"

#include <gtest/gtest.h>

#include "shell/drive_list.h"
#include "shell_fixture.h"

namespace rozodo::testing {
namespace {

// One member name as its stored bytes and the text a decoder must give. The bytes are a
// std::string because one case holds a zero byte.
struct NameCase {
  const char* what;
  std::string bytes;
  bool utf8;
  const char* shown;  // UTF-8
};

// The zero byte case gives its length, 12 = 5 + 1 + 6, since a plain literal would end at the
// zero. The lone B0 has no trail byte, so one U+FFFD (EF BF BD) stands in its place.
std::vector<NameCase> NameCases() {
  return {
      {"ASCII", "notes/todo.txt", false, "notes/todo.txt"},
      {"code page 936", ToCodePage936("数据/说明.txt"), false, "数据/说明.txt"},
      {"GBK beyond GB2312", ToCodePage936("镕"), false, "镕"},
      {"UTF-8 flagged", "压缩/文件.txt", true, "压缩/文件.txt"},
      {"shown up to a zero byte", std::string("a.txt\0hidden", 12), false, "a.txt"},
      {"a lone lead byte at the end", "ab\xB0", false, "ab\xEF\xBF\xBD"},
      {"empty", "", false, ""},
  };
}

TEST(MemberName, DecodesByTheHeadersFlag) {
  for (const NameCase& c : NameCases()) {
    EXPECT_EQ(shell::DecodeMemberName(core::AsBytes(c.bytes), c.utf8), QString::fromUtf8(c.shown))
        << c.what;
  }
  // The same bytes read as UTF-8 when the flag says so do not give the code page's text.
  const std::string gbk = ToCodePage936("说明");
  EXPECT_NE(shell::DecodeMemberName(core::AsBytes(gbk), true), QString::fromUtf8("说明"));
}

TEST(MemberName, IconvFallbackAgreesWithQt) {
  for (const NameCase& c : NameCases()) {
    // The iconv decoder takes no flag, so flagged names don't apply. The empty name and the lone
    // lead byte stay in.
    if (c.utf8 || c.bytes.find('\0') != std::string::npos) continue;
    EXPECT_EQ(shell::DecodeGbkWithIconv(core::AsBytes(c.bytes)), QString::fromUtf8(c.shown))
        << c.what;
  }
}

TEST(DriveList, SizesInBinaryUnits) {
  // MB and GB carry one decimal, rounded: 500107862016 / 2^30 = 465.76 shows as 465.8.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {33554432, "32.0 MB"},
      {1536ull << 20, "1.5 GB"},
      {500107862016ull, "465.8 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(shell::SizeText(bytes), text) << bytes;
}

}  // namespace
}  // namespace rozodo::testing
