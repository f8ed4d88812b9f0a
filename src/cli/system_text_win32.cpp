/*
 * Words error codes through the system's message lookup and names administrator for privileges.
 */
#include <windows.h>

#include "cli/error_words.h"
#include "disk/image/windows_io.h"

namespace rozodo::cli {

std::string SystemErrorText(int code) {
  const auto systemCode = static_cast<std::uint32_t>(code);
  std::string text = disk::SystemMessage(systemCode, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  // With no English text, language 0 is tried; failing that, the bare number is shown.
  if (text.empty()) text = disk::SystemMessage(systemCode, 0);
  return text.empty() ? "system error " + std::to_string(code) : text;
}

std::string PrivilegedRoleText() { return "an administrator"; }

std::string RawAccessRequirementText() { return "administrator rights"; }

}  // namespace rozodo::cli
