#include "carve/headless_window.h"

namespace rozodo::carve {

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
