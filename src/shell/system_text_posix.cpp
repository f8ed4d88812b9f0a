// The system's error codes in the window's words, where they are errno values.
#include <cerrno>

#include "shell/error_words.h"

namespace rozodo::shell {

std::string SystemErrorText(int code) {
  switch (code) {
    case EACCES:
    case EPERM:
      return "没有权限";
    case ENOENT:
      return "不存在";
    case ENOSPC:
      return "磁盘空间不足";
    case EROFS:
      return "只读文件系统";
    case EIO:
      return "输入/输出错误";
    case EDQUOT:
      return "超出磁盘配额";
    case ENAMETOOLONG:
      return "文件名太长";
    case ENOTDIR:
      return "路径中有一部分不是目录";
    case EISDIR:
      return "是一个目录";
    case EBUSY:
      return "设备忙";
    case ENXIO:
    case ENODEV:
      return "设备不存在";
    default:
      return "系统错误 " + std::to_string(code);
  }
}

std::string PrivilegedRoleText() { return "管理员或 root "; }

// errno says no more than the sentence already does.
std::string SystemReasonText(int /*code*/) { return {}; }

}  // namespace rozodo::shell
