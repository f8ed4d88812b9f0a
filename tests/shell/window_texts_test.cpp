// The window's words for what the engine reports: the scan button, the percent label, the
// message boxes a scan and a save end with, and a deep entry's tooltip.
#include "shell/window_texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "carve/context.h"
#include "carve/save_report.h"
#include "shell/deep_health_text.h"
#include "shell/error_words.h"

namespace rozodo::shell {
namespace {

using carve::PercentReadout;

// A percentage prints without needless decimals, so 100 gives "100%" while 33.33 keeps both
// digits. Reaching 100 is not the same as Done(), which has its own word, and a
// default-constructed readout gives an empty label.
TEST(WindowTexts, ScanButtonAndPercentLabel) {
  EXPECT_EQ(ScanButtonText(carve::ScanButtonOffer::kScan), "扫描");
  EXPECT_EQ(ScanButtonText(carve::ScanButtonOffer::kStop), "停止");
  EXPECT_EQ(PercentLabelText(PercentReadout::Percent(33.33)), "33.33%");
  EXPECT_EQ(PercentLabelText(PercentReadout::Percent(100)), "100%");
  EXPECT_EQ(PercentLabelText(PercentReadout::Done()), "完成");
  EXPECT_EQ(PercentLabelText(PercentReadout{}), "");
  EXPECT_EQ(EndTitleText(), "完成");
}

TEST(WindowTexts, ScanEndSaysWhyTheVolumeWasNotScannedAndWhatTheDeepPassAdded) {
  const disk::DiskError missing = disk::MakeDiskError(disk::DiskErrorKind::kNotFound, "d.img");
  const struct {
    // An unknown size outranks a failed open: the second row has both false, yet its text names
    // only the size.
    bool sizeKnown;
    bool opened;
    disk::DiskError openError;
    std::int64_t readErrors;
    // Failed reads need not leave sectors unread: 3 failures with 0 here give only the count,
    // while 2 failures with 16 add the unsearched sectors.
    std::int64_t unreadable;
    bool deepRan;
    // Empty means no count. With deepRan true that reads as a stopped pass; with deepRan false the
    // deep pass gets no line at all.
    std::optional<int> added;
    std::string text;
  } cases[] = {
      {true, true, {}, 0, 0, false, {}, "扫描完成"},
      {false, false, {}, 0, 0, false, {}, "扫描完成\n无法确定卷的大小，没有扫描任何扇区"},
      {true, false, {}, 0, 0, false, {}, "扫描完成\n无法打开卷"},
      // The open error says it all: the failed reads of the chunks are not counted out.
      {true, false, missing, 4, 0, false, {}, "扫描完成\n无法打开卷：" + DiskErrorText(missing)},
      {true, true, {}, 3, 0, false, {}, "扫描完成\n读取失败 3 次"},
      {true, true, {}, 2, 16, false, {}, "扫描完成\n读取失败 2 次，16 个扇区未能读取，未被搜索"},
      {true, true, {}, 0, 0, true, 2, "扫描完成\n深度恢复添加了 2 个条目"},
      {true, true, {}, 1, 0, true, {}, "扫描完成\n读取失败 1 次\n深度恢复已停止，没有添加条目"},
  };
  for (const auto& c : cases) {
    carve::ScanReport report;
    report.sizeKnown = c.sizeKnown;
    report.volumeOpened = c.opened;
    report.openError = c.openError;
    report.readErrors = c.readErrors;
    report.unreadableSectors = c.unreadable;
    report.deepRan = c.deepRan;
    report.deepEntries = c.added;
    EXPECT_EQ(ScanEndText(report), c.text);
  }
}

TEST(WindowTexts, SaveEndListsTheFilesNotSavedAndThoseWithUnreadableSectors) {
  carve::SaveReport report;
  EXPECT_EQ(SaveEndText(report), "保存完成");

  // The expected text takes this problem's words from SaveProblemText, so the test checks where
  // they are placed, not how ENOSPC is worded.
  const carve::SaveProblem full{carve::SaveProblemKind::kCannotWrite, ENOSPC, {}};
  report.files = {{"/d/a.ZIP", 100, 0, {}},
                  {"/d/b.ZIP", 0, 0, full},
                  {"/d/c.ZIP", 512, 3, {}},
                  {"/d/e.ZIP", 0, 0, {carve::SaveProblemKind::kNameIsDirectory, 0, {}}}};
  // Failures come first, then files with unreadable sectors, whatever their order in the report:
  // e.ZIP is printed before c.ZIP. a.ZIP has neither and is not mentioned.
  EXPECT_EQ(SaveEndText(report),
            "保存完成\n\n2 个文件未能保存：\n/d/b.ZIP：" + SaveProblemText(full) +
                "\n/d/e.ZIP：已有同名目录\n\n1 个文件含有未能读取的扇区（已写入零）：\n/d/c.ZIP：3 "
                "个扇区");
}

TEST(WindowTexts, ADeepEntrysTooltipSaysWhetherItIsTheOriginalsBytes) {
  carve::DeepSummary entry;
  // Byte ranges with an exclusive end: 512 * 100 to 512 * 108 is shown as sectors 100–107, and a
  // range of one sector as the single number 300.
  entry.fragments = {{512 * 100, 512 * 108}, {512 * 300, 512 * 301}};
  entry.health.listed = 3;
  entry.health.verified = 2;
  entry.health.lost = 1;
  const struct {
    // Takes precedence over `exact`: the last row sets both and gets the heading for an archive
    // found whole.
    bool intact;
    bool exact;
    // Adds its clause to the member line only when above 0, as in the second row.
    int ambiguous;
    std::string text;
  } cases[] = {
      {false, true, 0,
       "深度恢复重组的压缩包：与原文件逐字节相同\n成员 3 个：已校验 2，未校验 0，丢失 1\n"
       "碎片 2 段：扇区 100–107，扇区 300"},
      {false, false, 1,
       "深度恢复修复的压缩包：目录为重建\n成员 3 个：已校验 2，未校验 0，丢失 1，"
       "1 个来源无法确定\n碎片 2 段：扇区 100–107，扇区 300"},
      {true, true, 0,
       "深度恢复找到的完整压缩包\n成员 3 个：已校验 2，未校验 0，丢失 1\n"
       "碎片 2 段：扇区 100–107，扇区 300"},
  };
  for (const auto& c : cases) {
    // The entry is shared by all rows, so each field that varies must be set again on every pass.
    entry.intact = c.intact;
    entry.exact = c.exact;
    entry.health.ambiguous = c.ambiguous;
    EXPECT_EQ(DeepHealthText(entry), c.text);
  }
}

}  // namespace
}  // namespace rozodo::shell
