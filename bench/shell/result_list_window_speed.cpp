// The result list kept by the main window's own controls (a tree item per entry, two lines per
// entry in the hidden sector store, a QPlainTextEdit): the time to append 1000, 10000 and
// 100000 entries as the scan does, and to read them all back as saving and the preview do,
// side by side with the ratios. A line of the store is found with QTextDocument's block
// lookup, which must not walk the document from its start.
//   usage: bench_result_list_window_speed   (QT_QPA_PLATFORM=offscreen without a display)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "carve/result_list.h"
#include "carve/walk/extent_walk.h"
#include "disk/drives/table_device.h"
#include "shell/qt/main_window.h"
#include "shell/qt/session.h"
#include "shell/qt/shell_services.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figures {
  double treeAppend = 0;
  double storeAppend = 0;
  double readBack = 0;
  double clear = 0;
  bool ok = true;
};

Figures Measure(rozodo::shell::MainWindow& window, int count) {
  Figures f;
  rozodo::carve::ClearResultList(window);
  // The two halves of every append, timed apart: the tree's items, then the store's lines.
  auto start = Clock::now();
  for (int k = 0; k < count; ++k) {
    window.ResultsAppend(rozodo::carve::ArchiveDisplayName(10000000 + k, 6));
  }
  f.treeAppend = Since(start);
  start = Clock::now();
  for (int k = 0; k < count; ++k) {
    window.SectorStoreAppend(std::to_string(2048 + 8LL * k) + "\r\n");
    window.SectorStoreAppend("6\r\n");
  }
  f.storeAppend = Since(start);

  start = Clock::now();
  // What saving does for every entry: its check box, then the whole entry.
  std::int64_t sum = 0;
  for (int k = 0; k < rozodo::carve::ResultCount(window); ++k) {
    if (rozodo::carve::IsResultChecked(window, k)) f.ok = false;
    if (auto entry = rozodo::carve::ReadResultEntry(window, k)) sum += entry->StartSector;
  }
  f.readBack = Since(start);
  const std::int64_t n = count;
  f.ok = f.ok && sum == 2048 * n + 8 * n * (n - 1) / 2;

  start = Clock::now();
  rozodo::carve::ClearResultList(window);
  f.clear = Since(start);
  return f;
}

}  // namespace

int main() {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  rozodo::shell::SetUpProgram();
  rozodo::disk::TableDevice device{rozodo::disk::DriveTable()};
  rozodo::core::ScanState state;
  rozodo::shell::QtShellServices services;
  rozodo::shell::MainWindow window(state, device, services);
  services.SetOwner(&window);
  window.show();

  const int sizes[] = {1000, 10000, 100000};
  std::vector<Figures> figures;
  std::printf("%8s %8s %8s %8s %8s   %8s %8s %8s (microseconds per entry)\n", "entries", "tree s",
              "store s", "read s", "clear s", "tree", "store", "read");
  for (int count : sizes) {
    figures.push_back(Measure(window, count));
    const Figures& f = figures.back();
    const double perEntry = 1e6 / count;
    std::printf("%8d %8.3f %8.3f %8.3f %8.3f   %8.2f %8.2f %8.2f%s\n", count, f.treeAppend,
                f.storeAppend, f.readBack, f.clear, f.treeAppend * perEntry,
                f.storeAppend * perEntry, f.readBack * perEntry, f.ok ? "" : "  (wrong entries)");
  }
  std::printf("growth for ten times the entries (linear: 10, quadratic: 100)\n");
  for (std::size_t i = 1; i < figures.size(); ++i) {
    std::printf("%6d / %-6d tree %6.1f  store %6.1f  read %6.1f\n", sizes[i], sizes[i - 1],
                figures[i].treeAppend / figures[i - 1].treeAppend,
                figures[i].storeAppend / figures[i - 1].storeAppend,
                figures[i].readBack / figures[i - 1].readBack);
  }
  return std::all_of(figures.begin(), figures.end(), [](const Figures& f) { return f.ok; }) ? 0 : 1;
}
