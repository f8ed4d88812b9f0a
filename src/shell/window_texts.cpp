#include "shell/window_texts.h"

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

}  // namespace rozodo::shell
