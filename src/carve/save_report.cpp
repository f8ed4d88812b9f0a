#include "carve/save_report.h"

#include <algorithm>

#include "carve/window_port.h"

namespace rozodo::carve {

int SaveReport::failedCount() const {
  return static_cast<int>(
      std::count_if(files.begin(), files.end(), [](const SavedFile& f) { return !f.saved(); }));
}

int SaveReport::incompleteCount() const {
  return static_cast<int>(std::count_if(files.begin(), files.end(), [](const SavedFile& f) {
    return f.saved() && f.unreadableSectors > 0;
  }));
}

std::string SaveMessageText(const SaveReport& report, WindowPort& window) {
  std::string text = "保存完成";
  if (const int failed = report.failedCount(); failed > 0) {
    text += "\n\n" + std::to_string(failed) + " 个文件未能保存：";
    for (const SavedFile& file : report.files) {
      if (!file.saved()) text += "\n" + file.path + "：" + window.DescribeSaveProblem(file.problem);
    }
  }
  if (const int incomplete = report.incompleteCount(); incomplete > 0) {
    text += "\n\n" + std::to_string(incomplete) + " 个文件含有未能读取的扇区（已写入零）：";
    for (const SavedFile& file : report.files) {
      if (file.saved() && file.unreadableSectors > 0) {
        text += "\n" + file.path + "：" + std::to_string(file.unreadableSectors) + " 个扇区";
      }
    }
  }
  return text;
}

}  // namespace rozodo::carve
