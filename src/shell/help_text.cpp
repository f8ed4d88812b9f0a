/*
 * Returns a view of a constant with static storage, so the view stays valid after the call and
 * nothing is copied.
 */
#include "shell/help_text.h"

namespace rozodo::shell {

std::string_view HelpText() {
  static constexpr std::string_view kText =
      "本工具支持 恢复和修复ZIP压缩文件 选择破坏的ZIP文件最初所\r\n\r\n"
      "在的分区 进行扫描即可修复 如果只剩下坏的ZIP文件  \r\n\r\n"
      "可以放在较小的分区如U盘进行扫描修复即可\r\n\r\n"
      "预览特大文件时候比较慢 预览文件的大小和内存大小有关系\r\n\r\n"
      "初始碎片的朋友 可以将一个正常的ZIP压缩文档破坏掉文件头尾 \r\n\r\n"
      "分隔成几部分乱序放入磁盘 进行练习 以见证效果";
  return kText;
}

}  // namespace rozodo::shell
