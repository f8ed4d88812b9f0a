#pragma once
// The headless window of the command line: the progress display goes to a terminal line,
// the timer tick and Ctrl-C (the Stop press) are served at the engine's event points.
#include <chrono>
#include <functional>
#include <string>

#include "carve/headless_window.h"

namespace rozodo::cli {

// True when standard error goes to a terminal, where a progress bar can be drawn.
bool StandardErrorIsTerminal();

class TerminalWindow : public carve::HeadlessWindow {
 public:
  // `showProgress` draws a bar on stderr; otherwise nothing is drawn.
  explicit TerminalWindow(bool showProgress) : showProgress_(showProgress) {}

  // Run at most every 200 ms while the timer runs (the progress timer's tick).
  std::function<void()> onTimerTick;
  // Run when the user presses Ctrl-C (the scan button's second press).
  std::function<void()> onInterrupt;
  // The scan readout drawn after the bar while a scan runs; "" for none.
  std::function<std::string()> readout;

  void ProcessEvents() override;
  std::string DescribeDiskError(const disk::DiskError& error) override;
  std::string DescribeSaveProblem(const carve::SaveProblem& problem) override;
  // The label as the window words it ("33.33%", "完成"): the progress line shows it and the
  // JSON report gives it as the progress label, which scripts compare with the window's.
  std::string DescribePercent(const carve::PercentReadout& readout) override;
  // Clears the progress line before other output.
  void FinishProgressLine();

 private:
  void DrawProgress();

  bool showProgress_;
  std::size_t drawnWidth_ = 0;  // characters on the progress line, 0 when none is drawn
  std::chrono::steady_clock::time_point lastTick_{};
};

}  // namespace rozodo::cli
