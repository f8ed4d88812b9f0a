// How much the window costs a scan, and how long it keeps the user waiting: the same image
// scanned headless (no event processing at all) and through the main window, side by side in
// one run, with a 5 ms timer ticking during the window's scan to measure the longest wait
// for an event (the goal: under 50 ms).
//   usage: bench_window_scan_speed IMAGE [MB_PER_S]   (QT_QPA_PLATFORM=offscreen without a display)
// With MB_PER_S, both scans read through a device paced to that many MiB per second, as a
// USB 2 stick (about 30) serves them; without it, as the file serves them: from the page cache,
// or slowly when it is an image served by tests/support/faulty_image_fs with --rate.
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "carve/context.h"
#include "carve/headless_window.h"
#include "carve/scan.h"
#include "disk/drives/table_device.h"
#include "disk/geometry.h"
#include "shell/qt/main_window.h"
#include "shell/qt/session.h"
#include "shell/qt/shell_services.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct QuietServices : rozodo::shell::QtShellServices {
  int ShowMessage(const std::string&, const std::string&, int) override {
    return rozodo::carve::kAnswerOk;
  }
};

// The image's device, every read held back so that all reads together (from whichever thread)
// run no faster than `bytesPerSecond`, as one slow disk serves them.
class PacedDevice : public rozodo::disk::TableDevice {
 public:
  PacedDevice(rozodo::disk::TableDevice device, double bytesPerSecond)
      : TableDevice(std::move(device)), bytesPerSecond_(bytesPerSecond) {}

  bool ReadFile(rozodo::disk::DeviceHandle handle, std::uint8_t* buffer, std::uint32_t count,
                std::uint32_t* bytesRead) override {
    const bool ok = TableDevice::ReadFile(handle, buffer, count, bytesRead);
    if (bytesPerSecond_ > 0) {
      Clock::time_point done;
      {
        const std::lock_guard lock(mutex_);
        free_ = std::max(free_, Clock::now()) +
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                    static_cast<double>(*bytesRead) / bytesPerSecond_));
        done = free_;
      }
      std::this_thread::sleep_until(done);
    }
    return ok;
  }

 private:
  double bytesPerSecond_;
  std::mutex mutex_;
  Clock::time_point free_{};
};

rozodo::disk::TableDevice DeviceWith(const std::string& image) {
  rozodo::disk::DriveTable table;
  rozodo::disk::DiskError error;
  if (!table.AttachImage(image, error)) {
    std::fprintf(stderr, "cannot attach %s: %s\n", image.c_str(),
                 std::string(rozodo::disk::DiskErrorKindName(error.kind)).c_str());
    std::exit(1);
  }
  return rozodo::disk::TableDevice(std::move(table));
}

struct LetterOf : rozodo::disk::DriveSource {
  std::string letter;
  std::string SelectedDriveLetter() override { return letter; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s IMAGE [MB_PER_S]\n", argv[0]);
    return 2;
  }
  const std::string image = argv[1];
  const double rate = argc == 3 ? std::atof(argv[2]) * 1048576.0 : 0.0;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  rozodo::shell::SetUpProgram();

  // Both scans read the image from the page cache: read it once before either runs.
  {
    std::FILE* file = std::fopen(image.c_str(), "rb");
    static char block[1 << 20];
    while (file && std::fread(block, 1, sizeof block, file) == sizeof block) {
    }
    if (file) std::fclose(file);
  }

  // Headless: the engine alone.
  PacedDevice headlessDevice(DeviceWith(image), rate);
  rozodo::core::ScanState headlessState;
  LetterOf source;
  source.letter = std::string(1, headlessDevice.table().volumes().front().letter);
  rozodo::disk::SelectDrive(headlessState, headlessDevice, source);
  rozodo::carve::HeadlessWindow headless;
  rozodo::carve::CarveContext context{headlessState, headlessDevice, headless};
  auto start = Clock::now();
  rozodo::carve::ScanVolume(context);
  const double headlessSeconds = Seconds(Clock::now() - start);

  // The window, with a fast timer standing in for the user's clicks.
  PacedDevice windowDevice(DeviceWith(image), rate);
  rozodo::core::ScanState windowState;
  QuietServices services;
  rozodo::shell::MainWindow window(windowState, windowDevice, services);
  services.SetOwner(&window);
  window.show();
  QTimer probe;
  Clock::time_point lastTick = Clock::now();
  std::vector<double> waits;  // milliseconds between two ticks
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    waits.push_back(std::chrono::duration<double, std::milli>(now - lastTick).count());
    lastTick = now;
  });
  probe.start(5);
  start = lastTick = Clock::now();
  window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
  const double windowSeconds = Seconds(Clock::now() - start);
  probe.stop();

  const int found = window.findChild<QTreeWidget*>(QStringLiteral("树型框1"))->topLevelItemCount();
  std::printf("image: %s, %lld sectors, %d archives found by the window, %d headless\n",
              image.c_str(), static_cast<long long>(windowState.TotalSectors), found,
              headless.ResultsCount());
  if (rate > 0) {
    std::printf("served at %.1f MiB/s: the window scanned at %.1f MiB/s\n", rate / 1048576.0,
                static_cast<double>(windowState.TotalSectors) * 512.0 / windowSeconds / 1048576.0);
  } else {
    std::printf("read as the image's file serves it (page cache, or a FUSE-served slow image)\n");
  }
  std::printf("headless scan:  %.3f s\n", headlessSeconds);
  std::printf("window scan:    %.3f s  (%.2f x headless)\n", windowSeconds,
              windowSeconds / headlessSeconds);
  std::sort(waits.begin(), waits.end());
  if (!waits.empty()) {
    std::printf(
        "5 ms timer during the window's scan: %zu ticks; wait between ticks: median %.1f ms, "
        "90th percentile %.1f ms, longest %.1f ms (goal: under 50 ms)\n",
        waits.size(), waits[waits.size() / 2], waits[waits.size() * 9 / 10], waits.back());
  }
  return 0;
}
