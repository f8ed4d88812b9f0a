#include "convert/code_page.h"

#include <gtest/gtest.h>

namespace rozodo::convert {
namespace {

TEST(MemberNameText, DecodesGbkUnlessTheNameIsMarkedUtf8) {
  // "数据/说明.txt" in GBK.
  const core::ByteBuffer gbk = {0xCA, 0xFD, 0xBE, 0xDD, '/', 0xCB, 0xB5,
                                0xC3, 0xF7, '.',  't',  'x', 't'};
  EXPECT_EQ(MemberNameText(gbk, false), "数据/说明.txt");
  const std::string utf8 = "数据/说明.txt";
  EXPECT_EQ(MemberNameText(core::AsBytes(utf8), true), utf8);
  EXPECT_EQ(MemberNameText(core::AsBytes("plain.txt"), false), "plain.txt");
}

TEST(MemberNameText, ReplacesWhatIsNotGbkAndKeepsGoing) {
  // A lead byte at the end (a name cut short) and a byte GBK never uses.
  const core::ByteBuffer bad = {'a', 0xFF, 'b', 0xCA};
  EXPECT_EQ(MemberNameText(bad, false),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace rozodo::convert
