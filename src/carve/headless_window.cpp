#include "carve/headless_window.h"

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
  if (problem.disk) text += ": " + DescribeDiskError(problem.disk);
  return text;
}

std::string HeadlessWindow::SectorStoreLine(int line) {
  if (line < 0) return {};
  std::size_t begin = 0;
  for (int n = 0; n < line; ++n) {
    const std::size_t end = sectorStore.find("\r\n", begin);
    if (end == std::string::npos) return {};
    begin = end + 2;
  }
  const std::size_t end = sectorStore.find("\r\n", begin);
  return sectorStore.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace rozodo::carve
