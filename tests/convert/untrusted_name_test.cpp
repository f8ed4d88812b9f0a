// Names from a disk made safe: what SafeFileName keeps and replaces, with names a crafted volume
// would use against a tool that saves under them, and the escapes PrintableName shows.
#include "convert/untrusted_name.h"

#include <gtest/gtest.h>

#include <string>

namespace rozodo::convert {
namespace {

TEST(SafeFileName, ReplacesWhatWouldChangeWhereOrHowTheFileIsCreated) {
  struct Case {
    std::string untrusted;
    std::string safe;  // "": nothing usable, the caller names the file otherwise
  };
  const std::string a251(251, 'a');
  const Case cases[] = {
      {"报告.docx", "报告.docx"},
      {".profile.zip", ".profile.zip"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"..\\..\\boot.ini", ".._.._boot.ini"},
      {"C:\\Windows\\x.zip", "C__Windows_x.zip"},
      {"a<b>c\"d|e?f*g.zip", "a_b_c_d_e_f_g.zip"},
      {"\x1b[31mred.zip", "_[31mred.zip"},
      {"tab\tnew\nline\x7f.zip", "tab_new_line_.zip"},
      {"c1\xc2\x9b.zip", "c1_.zip"},
      {"piz.\xe2\x80\xaejpg", "piz._jpg"},  // right-to-left override
      {"bad\xff\xfe utf8.zip", "bad__ utf8.zip"},
      {"overlong\xc0\xaf.zip", "overlong__.zip"},
      {"dot.zip. . ", "dot.zip"},
      {"CON", "_CON"},
      {"nul.zip", "_nul.zip"},
      {"Com1.tar.gz", "_Com1.tar.gz"},
      {"lpt\xc2\xb9.zip", "_lpt\xc2\xb9.zip"},
      {"CONSOLE.zip", "CONSOLE.zip"},
      {"COM10.zip", "COM10.zip"},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"...", ""},
      {"/", ""},
      {"\x01\x02", ""},
      {a251 + ".zip", std::string(kSafeFileNameBytes - 4, 'a') + ".zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.untrusted);
    EXPECT_EQ(SafeFileName(c.untrusted), c.safe);
  }
}

TEST(SafeFileName, ShortensLongNamesWithinTheLimitWithoutSplittingACharacter) {
  std::string chinese;
  for (int i = 0; i < 100; ++i) chinese += "长";  // 3 bytes each: 300 bytes
  const std::string safe = SafeFileName(chinese + ".docx");
  EXPECT_LE(safe.size(), kSafeFileNameBytes);
  ASSERT_GE(safe.size(), 5u + 3u);
  EXPECT_EQ(safe.substr(safe.size() - 5), ".docx");
  EXPECT_EQ((safe.size() - 5) % 3, 0u) << "a character was cut in half";
  // A long "extension" is not one: the cut then falls inside it.
  const std::string noExtension = SafeFileName("x." + std::string(400, 'y'));
  EXPECT_EQ(noExtension.size(), kSafeFileNameBytes);
  // A name numbered after a clash still fits in 255 bytes.
  EXPECT_LE(NumberedFileName(safe, 99999).size(), 255u);
}

TEST(UntrustedName, NumbersClashesBeforeTheExtensionAndComparesIgnoringCase) {
  EXPECT_EQ(NumberedFileName("report.docx", 2), "report (2).docx");
  EXPECT_EQ(NumberedFileName("archive.tar.gz", 3), "archive.tar (3).gz");
  EXPECT_EQ(NumberedFileName("README", 2), "README (2)");
  EXPECT_EQ(NumberedFileName(".profile", 2), ".profile (2)");
  EXPECT_EQ(FileNameClashKey("Same.Zip"), FileNameClashKey("SAME.zip"));
  EXPECT_NE(FileNameClashKey("报告.zip"), FileNameClashKey("报表.zip"));
}

TEST(PrintableName, EscapesControlsAndBrokenBytesAndLeavesTheRest) {
  EXPECT_EQ(PrintableName("/文档/报告.zip"), "/文档/报告.zip");
  EXPECT_EQ(PrintableName("a\\b: \"c\".zip"), "a\\b: \"c\".zip");
  EXPECT_EQ(PrintableName("\x1b[2Jx"), "\\x1B[2Jx");
  EXPECT_EQ(PrintableName("a\nb\x7f"), "a\\x0Ab\\x7F");
  EXPECT_EQ(PrintableName("\xe2\x80\xae"
                          "gpj.zip"),
            "\\xE2\\x80\\xAEgpj.zip");
  EXPECT_EQ(PrintableName("\xff"
                          "z\xe6\x96"),
            "\\xFFz\\xE6\\x96");
}

}  // namespace
}  // namespace rozodo::convert
