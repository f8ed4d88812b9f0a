/*
 * Composes the window's Chinese texts, from fixed words or from the reports the engine hands over.
 * Each function builds a new string and keeps no state, so they can be called in any order. The
 * two end texts grow line by line from a headline, and take the words for a single disk or save
 * error from DiskErrorText and SaveProblemText.
 */
#include "shell/window_texts.h"

#include "carve/context.h"
#include "carve/progress.h"
#include "carve/save_report.h"
#include "shell/error_words.h"

namespace rozodo::shell {

std::string WindowCaption() { return std::string(kProductName) + " " + kProductVersion; }

std::string DestinationPrompt() { return "请不要保存到当前扫描的盘符 以免覆盖"; }

std::string SaveOntoScannedVolumeQuestion(const std::string& directory, char letter) {
  return "目录“" + directory + "”位于正在扫描的卷 " + std::string(1, letter) +
         ": 上。\n保存的文件可能覆盖尚未恢复的压缩文件所在的扇区。\n\n仍要保存到这里吗？";
}

std::string SavedFilesText(int count, const std::string& directory) {
  return "已保存 " + std::to_string(count) + " 个文件到 " + directory;
}

std::string AboutText() {
  return WindowCaption() +
         "\n\n从卷或磁盘映像的原始扇区中找回 ZIP 压缩文件。"
         "只读取设备，从不写入；找到的文件保存到您选择的目录。\n\n"
         "本程序按原样提供，不附带任何明示或暗示的担保。";
}

std::string ScanButtonText(carve::ScanButtonOffer offer) {
  return offer == carve::ScanButtonOffer::kStop ? "停止" : "扫描";
}

std::string PercentLabelText(const carve::PercentReadout& readout) {
  switch (readout.kind) {
    case carve::PercentReadout::Kind::kNone:
      break;
    case carve::PercentReadout::Kind::kPercent:
      return carve::PercentText(readout.percent) + "%";
    case carve::PercentReadout::Kind::kDone:
      return "完成";
  }
  // Reached through kNone, so no readout gives an empty label.
  return {};
}

std::string ScanEndText(const carve::ScanReport& report) {
  std::string text = "扫描完成";
  // One cause at most is told, the earliest: with the size unknown, neither an open error nor read
  // failures are mentioned.
  if (!report.sizeKnown) {
    text += "\n无法确定卷的大小，没有扫描任何扇区";
  } else if (!report.volumeOpened) {
    text += "\n无法打开卷";
    if (report.openError) text += "：" + DiskErrorText(report.openError);
  } else if (report.readErrors > 0) {
    text += "\n读取失败 " + std::to_string(report.readErrors) + " 次";
    if (report.unreadableSectors > 0) {
      text += "，" + std::to_string(report.unreadableSectors) + " 个扇区未能读取，未被搜索";
    }
  }
  // Outside the chain above, so the deep pass's result can follow a read-failure line.
  if (report.deepRan) {
    if (!report.deepFailure.empty()) {
      text += "\n深度恢复无法写入临时索引，已结束（" + report.deepFailure + "）";
    } else {
      // Tests whether a count is present, not its value: a count of 0 reads as 0 entries added, a
      // missing one as stopped.
      text += report.deepEntries
                  ? "\n深度恢复添加了 " + std::to_string(*report.deepEntries) + " 个条目"
                  : std::string("\n深度恢复已停止，没有添加条目");
    }
    if (!report.deepCutShort.empty()) text += "\n深度恢复达到工作量上限，部分检查未做";
  }
  return text;
}

std::string SaveEndText(const carve::SaveReport& report) {
  std::string text = "保存完成";
  if (const int failed = report.failedCount(); failed > 0) {
    text += "\n\n" + std::to_string(failed) + " 个文件未能保存：";
    for (const carve::SavedFile& file : report.files) {
      if (!file.saved()) text += "\n" + file.path + "：" + SaveProblemText(file.problem);
    }
  }
  if (const int incomplete = report.incompleteCount(); incomplete > 0) {
    text += "\n\n" + std::to_string(incomplete) + " 个文件含有未能读取的扇区（已写入零）：";
    for (const carve::SavedFile& file : report.files) {
      // Files that failed are already listed above with their reason; saved() keeps them from
      // appearing twice.
      if (file.saved() && file.unreadableSectors > 0) {
        text += "\n" + file.path + "：" + std::to_string(file.unreadableSectors) + " 个扇区";
      }
    }
  }
  return text;
}

std::string EndTitleText() { return "完成"; }

}  // namespace rozodo::shell
