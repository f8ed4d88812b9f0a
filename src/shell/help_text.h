#pragma once
// The help text shown beside the results: six lines with an empty line between any two.
#include <string_view>

namespace rozodo::shell {

// UTF-8; the line breaks are "\r\n" pairs, none after the last line. Line 2 ends with two
// blanks and line 5 with one: they are part of the text.
std::string_view HelpText();

}  // namespace rozodo::shell
