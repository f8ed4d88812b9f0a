#pragma once
// What a scan found (and, when asked, what the entries hold and where they were saved), as a
// table for people or as JSON for programs.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "carve/context.h"
#include "carve/deep/findings.h"
#include "carve/headless_window.h"
#include "carve/result_list.h"
#include "cli/fs_names.h"
#include "cli/member_listing.h"
#include "cli/scan_results.h"

namespace rozodo::cli {

struct ScanSummary {
  std::string target;
  std::int64_t totalSectors = 0;
  std::int64_t currentSector = 0;
  int progressBar = 0;
  std::string progressLabel;
  std::int64_t readErrors = 0;
  disk::DiskError readError;  // why reads failed (the reason one of them gave), when some did
  std::int64_t unreadableSectors = 0;  // volume sectors no read delivered: not searched
  bool stopped = false;
  double elapsedSeconds = 0;
  std::vector<carve::ResultEntry> entries;
  // With --deep: what the deep pass found for each entry (nothing for the plain scan's), and
  // how many entries it added (nothing when it was stopped or did not run).
  bool deep = false;
  // Pointers into the context's listing, which outlives the summary.
  std::vector<const carve::DeepSummary*> deepEntries;
  // For the plain entries: the exact length of the archive each holds, where the deep pass
  // found it whole (nothing elsewhere).
  std::vector<std::optional<std::uint64_t>> archiveBytes;
  std::optional<int> deepAdded;
  std::vector<std::string> deepCutShort;  // the bounds the deep pass ran out of
  std::string deepFailure;                // why it could not go on, when it could not
  carve::CandidateTally candidates;       // what became of every signature met
  std::optional<std::vector<std::vector<Member>>> members;  // with --preview, one list per entry
  std::optional<std::vector<SavedOutput>> saved;            // with --save
  std::optional<FsSummary> fs;  // with --fs: the file each entry starts in, and what is listed
};

ScanSummary SummarizeScan(const std::string& target, const core::ScanState& state,
                          carve::HeadlessWindow& window, const carve::CarveContext& context);
nlohmann::ordered_json ScanJson(const ScanSummary& summary);
// The same document, written to `out` as it is made (the bytes ScanJson's dump with an indent
// of 2 gives), without holding it whole in memory.
void WriteScanJson(const ScanSummary& summary, std::ostream& out);
void PrintScanTable(const ScanSummary& summary, std::ostream& out);
// Every signature the scan met, with its sector, offset and outcome, after the counts of the
// reasons met; printed when the scan kept them (--explain).
void PrintCandidates(const carve::CandidateTally& candidates, std::ostream& out);
// How the scan ended, in a line or a few: "scan complete", then what went wrong, if anything.
std::string ScanReportText(const carve::ScanReport& report);
// The progress line's readout while a scan runs: "1.2 GiB/16.0 GiB  28.5 MiB/s  0:42 elapsed
// 8:31 left  3 found"; "" once it has ended.
std::string ScanReadoutLine(const carve::ScanReadout& readout);

}  // namespace rozodo::cli
