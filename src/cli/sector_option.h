#pragma once
// Command-line values that count sectors: whole decimal numbers that fit a sector position.
// CLI11's number checks accept "1e3" and clamp what does not fit, and say why in a range that
// ends in a 309-digit number; these say what is wrong with the value instead.
#include <CLI/CLI.hpp>
#include <string>

namespace rozodo::cli {

// Why `text` is not a sector number of at least `minimum`; empty when it is one.
std::string SectorNumberProblem(const std::string& text, std::int64_t minimum);

// A validator for options such as --start (minimum 0) and --count (minimum 1).
CLI::Validator SectorNumber(std::int64_t minimum);

}  // namespace rozodo::cli
