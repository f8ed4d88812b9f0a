#include "cli/scan_output.h"

#include <iomanip>

namespace rozodo::cli {

ScanSummary SummarizeScan(const std::string& target, const core::ScanState& state,
                          carve::HeadlessWindow& window, const carve::CarveContext& context) {
  ScanSummary summary;
  summary.target = target;
  summary.totalSectors = state.TotalSectors;
  summary.currentSector = state.CurrentSector;
  summary.progressBar = window.progress;
  summary.progressLabel = window.percentLabel;
  summary.readErrors = context.report.readErrors;
  for (std::int32_t k = 0; k < carve::ResultCount(window); ++k) {
    if (auto entry = carve::ReadResultEntry(window, k)) summary.entries.push_back(*entry);
  }
  return summary;
}

nlohmann::ordered_json ScanJson(const ScanSummary& summary) {
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const carve::ResultEntry& entry : summary.entries) {
    entries.push_back({{"display_name", entry.DisplayName},
                       {"start_sector", entry.StartSector},
                       {"sector_count", entry.SectorCount},
                       {"checked", entry.Checked}});
  }
  return {{"target", summary.target},
          {"total_sectors", summary.totalSectors},
          {"current_sector", summary.currentSector},
          {"progress", {{"bar", summary.progressBar}, {"label", summary.progressLabel}}},
          {"read_errors", summary.readErrors},
          {"entries", entries}};
}

void PrintScanTable(const ScanSummary& summary, std::ostream& out) {
  out << summary.entries.size() << (summary.entries.size() == 1 ? " archive" : " archives")
      << " found on " << summary.target << " (" << summary.totalSectors << " sectors)\n";
  if (summary.entries.empty()) return;
  out << std::left << std::setw(28) << "NAME" << std::right << std::setw(14) << "START SECTOR"
      << std::setw(12) << "SECTORS" << std::setw(16) << "BYTES" << "\n";
  for (const carve::ResultEntry& entry : summary.entries) {
    out << std::left << std::setw(28) << entry.DisplayName << std::right << std::setw(14)
        << entry.StartSector << std::setw(12) << entry.SectorCount << std::setw(16)
        << entry.SectorCount * 512 << "\n";
  }
}

}  // namespace rozodo::cli
