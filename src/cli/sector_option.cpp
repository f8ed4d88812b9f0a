/*
 * Parses the text once and answers with a message, or with the empty string that CLI11 takes as
 * acceptance.
 */
#include "cli/sector_option.h"

#include <charconv>
#include <system_error>

namespace rozodo::cli {

std::string SectorNumberProblem(const std::string& text, std::int64_t minimum) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  const bool digitsOnly =
      !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  // Out of range is also reported for "99999999999999999999x"; the digit check leaves that to the
  // next message.
  if (error == std::errc::result_out_of_range && digitsOnly)
    return "'" + text + "' is too large for a sector number";
  // "12x" stops short of the end, while "-5" passes and meets the minimum below.
  if (error != std::errc() || stop != end || (!digitsOnly && text[0] != '-')) {
    return "'" + text + "' is not a whole number of sectors";
  }
  if (value < minimum) return "must be " + std::to_string(minimum) + " or more, not " + text;
  return {};
}

CLI::Validator SectorNumber(std::int64_t minimum) {
  return CLI::Validator([minimum](std::string& text) { return SectorNumberProblem(text, minimum); },
                        minimum > 0 ? "SECTORS" : "SECTOR");
}

}  // namespace rozodo::cli
