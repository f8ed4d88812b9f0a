/*
 * Words errors through strerror and names root for both privilege texts.
 */
#include <cstring>

#include "cli/error_words.h"

namespace rozodo::cli {

std::string SystemErrorText(int code) { return std::strerror(code); }

std::string PrivilegedRoleText() { return "root"; }

std::string RawAccessRequirementText() { return "root"; }

}  // namespace rozodo::cli
