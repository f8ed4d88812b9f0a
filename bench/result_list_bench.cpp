// Reading a long result list back, as `rozodo-cli scan --json --preview --save` does: a volume
// on the in-memory device holding 1000, 10000 and 100000 small whole archives is scanned, then
// the list is read back for the JSON document, every entry is previewed and every entry saved,
// each step through the command line's own code. Linear steps grow tenfold from one size to
// the next; the ratios are printed side by side. For comparison, the same steps run at the two
// smaller sizes through a sector store that finds a line by splitting its text from the start,
// as the headless window did before it kept its line index (quadratic: a hundredfold).
//
//   result_list_bench [directory for the saved files]
//   (default: /dev/shm when it exists, so that the disk's flushes do not drown the figures)
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "carve/scan.h"
#include "cli/scan_output.h"
#include "cli/scan_results.h"
#include "cli/terminal_window.h"
#include "core/constants.h"
#include "support/memory_device.h"

namespace {

using namespace rozodo;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kArchiveSectors = 6;  // the fewest a listed archive has
constexpr std::int64_t kFirstSector = 8;     // sector 0 never holds a listed archive

void PutLE(core::ByteBuffer& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + static_cast<std::size_t>(i)] = value >> (8 * i);
}

// `count` archives of one stored member, back to back from sector 8, each 6 sectors from its
// local header through its end record: the walk steps over the member onto the central
// directory at the start of the archive's sixth sector.
std::shared_ptr<const core::ByteBuffer> VolumeOf(int count) {
  auto bytes = std::make_shared<core::ByteBuffer>(
      static_cast<std::size_t>(kFirstSector + count * kArchiveSectors + 8) * core::kSectorBytes);
  constexpr std::size_t kName = 5;  // "m.txt"
  constexpr std::size_t kDirectory = 5 * core::kSectorBytes;
  constexpr std::size_t kData = kDirectory - 30 - kName;
  for (int a = 0; a < count; ++a) {
    const std::size_t at =
        static_cast<std::size_t>(kFirstSector + a * kArchiveSectors) * core::kSectorBytes;
    core::ByteBuffer& b = *bytes;
    PutLE(b, at, 0x04034B50, 4);
    PutLE(b, at + 18, kData, 4);
    PutLE(b, at + 22, kData, 4);
    PutLE(b, at + 26, kName, 2);
    std::copy_n("m.txt", kName, b.begin() + static_cast<std::ptrdiff_t>(at + 30));
    std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at + 30 + kName), kData, 'x');
    const std::size_t directory = at + kDirectory;
    PutLE(b, directory, 0x02014B50, 4);
    PutLE(b, directory + 28, kName, 2);
    std::copy_n("m.txt", kName, b.begin() + static_cast<std::ptrdiff_t>(directory + 46));
    const std::size_t end = directory + 46 + kName;
    PutLE(b, end, 0x06054B50, 4);
    PutLE(b, end + 8, 1, 2);
    PutLE(b, end + 10, 1, 2);
    PutLE(b, end + 12, 46 + kName, 4);
    PutLE(b, end + 16, kDirectory, 4);
  }
  return bytes;
}

// The sector store as the headless window kept it before: every line found by splitting the
// whole text from its start.
class SplittingWindow : public cli::TerminalWindow {
 public:
  SplittingWindow() : TerminalWindow(false) {}
  std::string SectorStoreLine(int line) override {
    const std::string& text = sectorStore();
    std::size_t begin = 0;
    for (int n = 0; n < line; ++n) {
      const std::size_t end = text.find("\r\n", begin);
      if (end == std::string::npos) return {};
      begin = end + 2;
    }
    const std::size_t end = text.find("\r\n", begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  }
};

struct Figures {
  double scan = 0;
  double list = 0;  // the list read back from the window
  double json = 0;  // the JSON document of what was read, built and written out
  double preview = 0;
  double save = 0;
  std::size_t listed = 0;
  std::size_t saved = 0;
};

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times `step` `repeats` times and keeps the best: the machine is shared, and noise only ever
// adds time.
template <typename Step>
double Best(int repeats, Step step) {
  double best = 0;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    step();
    const double seconds = Since(start);
    best = r == 0 ? seconds : std::min(best, seconds);
  }
  return best;
}

// One scan, the list and the previews read back `repeats` times each, one save.
Figures Run(int count, cli::TerminalWindow& window, const std::string& saveRoot, int repeats) {
  disk::MemoryDevice device;
  device.AddVolume('C', VolumeOf(count));
  core::ScanState state;
  state.DriveLetter = "C";
  state.TotalSectors = kFirstSector + count * kArchiveSectors + 8;
  carve::CarveContext context{state, device, window,
                              carve::EventPump(std::chrono::milliseconds(10))};
  Figures f;
  f.scan = Best(1, [&] { carve::ScanVolume(context); });

  cli::ScanSummary summary;
  f.list = Best(repeats, [&] { summary = cli::SummarizeScan("bench", state, window, context); });
  f.listed = summary.entries.size();
  std::size_t jsonBytes = 0;
  f.json = Best(repeats, [&] { jsonBytes = cli::ScanJson(summary).dump(2).size(); });
  std::size_t previewed = 0;
  f.preview =
      Best(repeats, [&] { previewed = cli::PreviewEveryEntry(context, window, f.listed).size(); });

  const std::string directory = saveRoot + "/rozodo-result-list-bench-" + std::to_string(count);
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  f.save = Best(1, [&] {
    for (const cli::SavedOutput& s : cli::SaveEveryEntry(context, window, directory))
      f.saved += s.file.saved() && s.sha256.size() == 64;
  });
  std::filesystem::remove_all(directory);
  if (previewed != f.listed || jsonBytes == 0) f.listed = 0;
  return f;
}

void PrintRow(const char* what, int count, const Figures& f) {
  const double perEntry = 1e6 / count;
  std::printf("%-10s %7d %7.3f %7.3f %7.3f %7.3f %7.3f   %6.2f %6.2f %6.2f %6.2f\n", what, count,
              f.scan, f.list, f.json, f.preview, f.save, f.list * perEntry, f.json * perEntry,
              f.preview * perEntry, f.save * perEntry);
}

// The scan is left out: it reads whole chunks of 100000 sectors, whatever they hold.
void PrintRatios(const char* what, const Figures& small, const Figures& large) {
  std::printf("%-24s list %6.1f  json %6.1f  preview %6.1f  save %6.1f\n", what,
              large.list / small.list, large.json / small.json, large.preview / small.preview,
              large.save / small.save);
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string saveRoot = argc > 1                                    ? argv[1]
                               : std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                               : tmp != nullptr                            ? tmp
                                                                           : "/tmp";
  // Freed memory stays with the process: a repeated step then measures the work, not the
  // kernel handing out fresh pages.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  const int sizes[] = {1000, 10000, 100000};
  std::printf("seconds per step; then microseconds per entry\n");
  std::printf("%-10s %7s %7s %7s %7s %7s %7s   %6s %6s %6s %6s\n", "store", "entries", "scan",
              "list", "json", "preview", "save", "list", "json", "prev", "save");
  bool ok = true;
  std::vector<Figures> indexed;
  for (int count : sizes) {
    cli::TerminalWindow window(false);
    indexed.push_back(Run(count, window, saveRoot, 3));
    PrintRow("indexed", count, indexed.back());
    ok = ok && indexed.back().listed == static_cast<std::size_t>(count) &&
         indexed.back().saved == static_cast<std::size_t>(count);
  }
  std::vector<Figures> splitting;
  for (int count : {sizes[0], sizes[1]}) {
    SplittingWindow window;
    splitting.push_back(Run(count, window, saveRoot, count < 10000 ? 3 : 1));
    PrintRow("splitting", count, splitting.back());
  }
  std::printf("\ngrowth for ten times the entries (linear: 10, quadratic: 100)\n");
  PrintRatios("indexed 10000 / 1000", indexed[0], indexed[1]);
  PrintRatios("indexed 100000 / 10000", indexed[1], indexed[2]);

  PrintRatios("splitting 10000 / 1000", splitting[0], splitting[1]);
  if (!ok) std::printf("unexpected: not every archive was listed, previewed and saved\n");
  return ok ? 0 : 1;
}
