#include <cstring>

#include "cli/error_words.h"

namespace rozodo::cli {

std::string SystemText(int code) { return std::strerror(code); }

std::string PrivilegedRole() { return "root"; }

std::string RawAccessRequirement() { return "root"; }

}  // namespace rozodo::cli
