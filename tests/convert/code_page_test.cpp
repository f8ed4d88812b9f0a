// Member names decode for display by their flag: UTF-8, else code page 936 (GBK).
#include "convert/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace rozodo::convert {
namespace {

TEST(MemberNameText, DecodesByTheHeadersFlag) {
  const struct {
    const char* what;
    std::string bytes;
    bool utf8;
    std::string shown;
  } cases[] = {
      {"ASCII", "notes/todo.txt", false, "notes/todo.txt"},
      {"code page 936", "\xCA\xFD\xBE\xDD/\xCB\xB5\xC3\xF7.txt", false, "数据/说明.txt"},
      {"GBK beyond GB2312", "\xE9\x46", false, "镕"},
      {"UTF-8 flagged", "压缩/文件.txt", true, "压缩/文件.txt"},
      // 说明 in GBK: its first two bytes happen to form U+02F5 in UTF-8, the rest does not.
      {"GBK bytes flagged as UTF-8 are read as UTF-8", "\xCB\xB5\xC3\xF7", true,
       "\xCB\xB5\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"shown up to a zero byte", std::string("a.txt\0hidden", 12), false, "a.txt"},
      {"a lone lead byte at the end", "ab\xB0", false, "ab\xEF\xBF\xBD"},
      {"a byte GBK never uses, then more",
       "a\xFF"
       "b\xCA",
       false,
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"invalid UTF-8 in a flagged name", "x\xC3(y", true, "x\xEF\xBF\xBD(y"},
      {"empty", "", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MemberNameText(core::AsBytes(c.bytes), c.utf8), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace rozodo::convert
