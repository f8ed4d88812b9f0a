
// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include "convert/wide_text.h"
#include "shell/host_arguments.h"

namespace rozodo::shell {

std::vector<std::string> HostArguments() {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(convert::Utf8OfWide(words[i]));
  ::LocalFree(words);
  return arguments;
}

}  // namespace rozodo::shell
