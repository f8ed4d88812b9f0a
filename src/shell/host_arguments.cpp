/*
 * Keeps the arguments that the filesystem confirms, in their order and with duplicates; the
 * error_code overloads make a failed lookup count as no match instead of throwing.
 */
#include "shell/host_arguments.h"

#include <filesystem>
#include <system_error>

namespace rozodo::shell {

std::vector<std::string> ImagesAmong(const std::vector<std::string>& arguments) {
  std::vector<std::string> images;
  for (const std::string& argument : arguments) {
    // The char8_t string makes path take the bytes as UTF-8 on every platform.
    const std::filesystem::path path(std::u8string(argument.begin(), argument.end()));
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec) || std::filesystem::is_block_file(path, ec)) {
      images.push_back(argument);
    }
  }
  return images;
}

}  // namespace rozodo::shell
