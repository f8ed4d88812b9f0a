#pragma once
// What a scan found, as a table for people or as JSON for programs.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "carve/context.h"
#include "carve/headless_window.h"
#include "carve/result_list.h"

namespace rozodo::cli {

struct ScanSummary {
  std::string target;
  std::int64_t totalSectors = 0;
  std::int64_t currentSector = 0;
  int progressBar = 0;
  std::string progressLabel;
  std::int64_t readErrors = 0;
  std::vector<carve::ResultEntry> entries;
};

ScanSummary SummarizeScan(const std::string& target, const core::ScanState& state,
                          carve::HeadlessWindow& window, const carve::CarveContext& context);
nlohmann::ordered_json ScanJson(const ScanSummary& summary);
void PrintScanTable(const ScanSummary& summary, std::ostream& out);

}  // namespace rozodo::cli
