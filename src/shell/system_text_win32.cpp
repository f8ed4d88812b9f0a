// The system's error codes in the window's words: Windows words them itself.
#include <windows.h>

#include "disk/image/windows_io.h"
#include "shell/error_words.h"

namespace rozodo::shell {

std::string SystemErrorText(int code) {
  const auto systemCode = static_cast<std::uint32_t>(code);
  std::string text =
      disk::SystemMessage(systemCode, MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
  if (text.empty()) text = disk::SystemMessage(systemCode, 0);
  return text.empty() ? "系统错误 " + std::to_string(code) : text;
}

std::string PrivilegedRoleText() { return "管理员"; }

std::string SystemReasonText(int code) {
  return code == 0 ? std::string() : "（" + SystemErrorText(code) + "）";
}

}  // namespace rozodo::shell
