/*
 * Splits the process's command line, as Linux exposes it, at its NUL bytes; if it cannot be
 * opened, the text is empty and so is the result.
 */
#include <fstream>
#include <iterator>

#include "shell/host_arguments.h"

namespace rozodo::shell {

std::vector<std::string> HostArguments() {
  // NUL-separated, the program's name first.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t begin = 0;
  while (begin < all.size()) {
    std::size_t end = all.find('\0', begin);
    // A last argument without a closing NUL is still kept.
    if (end == std::string::npos) end = all.size();
    arguments.push_back(all.substr(begin, end - begin));
    begin = end + 1;
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

}  // namespace rozodo::shell
