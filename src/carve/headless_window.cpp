/*
 * Turns the engine's reports into short neutral words and keeps the sector store as one string
 * with an index of its line ends. Appending extends text and index together and clearing empties
 * both, so a line can be cut out by position without searching the text again.
 */
#include "carve/headless_window.h"

#include "carve/context.h"
#include "carve/progress.h"
#include "carve/save_report.h"

namespace rozodo::carve {

std::string HeadlessWindow::DescribeDiskError(const disk::DiskError& error) {
  std::string text(disk::DiskErrorKindName(error.kind));
  if (!error.subject.empty()) text += " " + error.subject;
  if (error.systemCode != 0) text += " (" + std::to_string(error.systemCode) + ")";
  return text;
}

std::string HeadlessWindow::DescribeSaveProblem(const SaveProblem& problem) {
  std::string text = "save problem " + std::to_string(static_cast<int>(problem.kind));
  if (problem.systemCode != 0) text += " (" + std::to_string(problem.systemCode) + ")";
  // The disk error is added only when the problem carries one, after the problem's own code.
  if (problem.disk) text += ": " + DescribeDiskError(problem.disk);
  return text;
}

std::string HeadlessWindow::DescribeScanButton(ScanButtonOffer offer) {
  return offer == ScanButtonOffer::kStop ? "stop" : "scan";
}

std::string HeadlessWindow::DescribePercent(const PercentReadout& readout) {
  switch (readout.kind) {
    case PercentReadout::Kind::kNone:
      break;
    case PercentReadout::Kind::kPercent:
      return PercentText(readout.percent) + "%";
    case PercentReadout::Kind::kDone:
      return "done";
  }
  return {};
}

std::string HeadlessWindow::DescribeScanEnd(const ScanReport& report) {
  return report.stopped ? "scan stopped" : "scan complete";
}

std::string HeadlessWindow::DescribeSaveEnd(const SaveReport& report) {
  // The failed files are subtracted from the total: 3 files with 1 failure read "saved 2 of 3".
  return "saved " +
         std::to_string(report.files.size() - static_cast<std::size_t>(report.failedCount())) +
         " of " + std::to_string(report.files.size());
}

std::string HeadlessWindow::DescribeEndTitle() { return "done"; }

void HeadlessWindow::SectorStoreClear() {
  sectorStore_.clear();
  lineEnds_.clear();
}

void HeadlessWindow::SectorStoreAppend(std::string_view text) {
  // A "\r" that ended the text so far may pair with a "\n" that begins the new one.
  std::size_t from = sectorStore_.empty() ? 0 : sectorStore_.size() - 1;
  sectorStore_ += text;
  // Starting one character back cannot record a line end twice: if the old text ended in a
  // complete "\r\n", the search begins at its "\n".
  std::size_t end = sectorStore_.find("\r\n", from);
  while (end != std::string::npos) {
    lineEnds_.push_back(end);
    end = sectorStore_.find("\r\n", end + 2);
  }
}

std::string HeadlessWindow::SectorStoreLine(int line) {
  if (line < 0) return {};
  const auto n = static_cast<std::size_t>(line);
  if (n > lineEnds_.size()) return {};
  const std::size_t begin = n == 0 ? 0 : lineEnds_[n - 1] + 2;
  // The text after the last line end is a line too, unfinished (empty in a well-kept store).
  const std::size_t end = n < lineEnds_.size() ? lineEnds_[n] : sectorStore_.size();
  return sectorStore_.substr(begin, end - begin);
}

}  // namespace rozodo::carve
