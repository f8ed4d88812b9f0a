#pragma once
// What every carving operation works on: the shared scan record, the device and the window.
#include <chrono>

#include "carve/window_port.h"
#include "core/scan_state.h"
#include "disk/device_port.h"

namespace rozodo::carve {

// Processes pending window events, but not more often than `minInterval`: the scan reaches an
// event point twice per sector, millions of times per volume. Every point is still a place
// where the caller re-checks its state afterwards. A zero interval passes every call through
// (tests count event points).
class EventPump {
 public:
  explicit EventPump(std::chrono::milliseconds minInterval = std::chrono::milliseconds(0))
      : minInterval_(minInterval) {}

  void operator()(WindowPort& window) {
    if (minInterval_.count() == 0) {
      window.ProcessEvents();
      return;
    }
    // Reading the clock costs more than the work between most points: look every 256 points.
    if ((++calls_ & 0xFF) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < minInterval_) return;
    last_ = now;
    window.ProcessEvents();
  }

  std::chrono::milliseconds minInterval() const { return minInterval_; }

 private:
  std::chrono::milliseconds minInterval_;
  unsigned calls_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

struct CarveContext {
  core::ScanState& state;
  disk::DevicePort& device;
  WindowPort& window;
  EventPump events{};
  // Set when the window is going away while a loop runs inside one of its handlers: after
  // every event point a loop that finds it set returns at once and touches no control again.
  bool closing = false;

  void ProcessEvents() { events(window); }
};

}  // namespace rozodo::carve
