#include "carve/result_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "carve/headless_window.h"

namespace rozodo::carve {
namespace {

TEST(ResultList, EntriesLiveInTheTreeAndTheSectorStore) {
  HeadlessWindow window;
  AppendResultEntry(window, "10000000-(3KB).ZIP", 100, 6);
  AppendResultEntry(window, "10000001-(2MB).ZIP", 2000, 4096);
  // Past 32 bits both ways: the store keeps decimal text, not a narrower number.
  AppendResultEntry(window, "10000002-(2MB).ZIP", 4294967296LL + 7, 4294967299LL);

  EXPECT_EQ(window.sectorStore(), "100\r\n6\r\n2000\r\n4096\r\n4294967303\r\n4294967299\r\n");
  EXPECT_EQ(ResultCount(window), 3);
  EXPECT_EQ(ResultName(window, 1), "10000001-(2MB).ZIP");
  EXPECT_EQ(ResultStartSector(window, 1), 2000);
  EXPECT_EQ(ResultSectorCount(window, 1), 4096);
  EXPECT_EQ(ResultStartSector(window, 2), 4294967303LL);
  EXPECT_EQ(ResultSectorCount(window, 2), 4294967299LL);
  EXPECT_FALSE(IsResultChecked(window, 0));
  // An index without entry: what the readers give a list emptied under them.
  EXPECT_EQ(ResultStartSector(window, 3), -1);
  EXPECT_EQ(ResultSectorCount(window, -1), -1);
  EXPECT_FALSE(ReadResultEntry(window, 3));

  window.results[0].checked = true;
  SetAllChecked(window, false);
  EXPECT_FALSE(IsResultChecked(window, 0) || IsResultChecked(window, 1));
  SetAllChecked(window, true);
  const std::vector<ResultEntry> entries = ReadResultEntries(window);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].Checked && entries[1].Checked && entries[2].Checked);
  EXPECT_EQ(entries[2].StartSector, 4294967303LL);

  ClearResultList(window);
  EXPECT_EQ(ResultCount(window), 0);
  EXPECT_EQ(window.sectorStore(), "");
  EXPECT_EQ(window.SectorStoreLine(0), "");
  // The store's line index starts over with its text.
  AppendResultEntry(window, "10000000-(3KB).ZIP", 55, 9);
  EXPECT_EQ(ResultStartSector(window, 0), 55);
  EXPECT_EQ(ResultSectorCount(window, 0), 9);
}

// The text cut at every "\r\n" at once, left to right; what follows the last one is a line too.
std::vector<std::string> AllLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\r\n") == 0) {
      lines.emplace_back();
      ++i;
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

TEST(HeadlessSectorStore, LinesReadBackWhateverPiecesTheTextCameIn) {
  // Pieces cut anywhere, a "\r\n" split between two of them and stray "\r" and "\n" included:
  // the store's line index must agree with cutting the whole text into lines at once.
  std::mt19937 random(9);
  const std::string alphabet = "0123456789\r\n\r\n\r";
  for (int round = 0; round < 200; ++round) {
    HeadlessWindow window;
    std::string text;
    const int pieces = static_cast<int>(random() % 12);
    for (int p = 0; p < pieces; ++p) {
      std::string piece;
      const int length = static_cast<int>(random() % 6);
      for (int i = 0; i < length; ++i) piece += alphabet[random() % alphabet.size()];
      window.SectorStoreAppend(piece);
      text += piece;
    }
    ASSERT_EQ(window.sectorStore(), text);
    ASSERT_EQ(window.SectorStoreLine(-1), "");
    const std::vector<std::string> lines = AllLines(text);
    for (std::size_t line = 0; line < lines.size() + 3; ++line) {
      ASSERT_EQ(window.SectorStoreLine(static_cast<int>(line)),
                line < lines.size() ? lines[line] : "")
          << "round " << round << ", line " << line;
    }
  }
}

}  // namespace
}  // namespace rozodo::carve
