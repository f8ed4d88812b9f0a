/*
 * Serves the engine's event points: the headless window's own work comes first, then a pending
 * interrupt, then the timer tick when it is due. A tick redraws one stderr line in place, and the
 * width kept from it tells later calls how much to blank.
 */
#include "cli/terminal_window.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "carve/progress.h"
#include "cli/error_words.h"
#include "cli/interrupt.h"
#include "core/constants.h"

namespace rozodo::cli {

void TerminalWindow::ProcessEvents() {
  HeadlessWindow::ProcessEvents();
  // The interrupt is taken even when no handler is set.
  if (TakeInterrupt() && onInterrupt) onInterrupt();
  const auto now = std::chrono::steady_clock::now();
  if (timerInterval > 0 && now - lastTick_ >= std::chrono::milliseconds(core::kProgressTimerMs)) {
    lastTick_ = now;
    if (onTimerTick) onTimerTick();
    // Drawn after the callback, so the line shows what the tick changed.
    DrawProgress();
  }
}

std::string TerminalWindow::DescribeDiskError(const disk::DiskError& error) {
  return DiskErrorText(error);
}

std::string TerminalWindow::DescribeSaveProblem(const carve::SaveProblem& problem) {
  return SaveProblemText(problem);
}

std::string TerminalWindow::DescribePercent(const carve::PercentReadout& readout) {
  switch (readout.kind) {
    case carve::PercentReadout::Kind::kNone:
      break;
    case carve::PercentReadout::Kind::kPercent:
      return carve::PercentText(readout.percent) + "%";
    case carve::PercentReadout::Kind::kDone:
      return "完成";
  }
  return {};
}

void TerminalWindow::DrawProgress() {
  if (!showProgress_) return;
  constexpr int kWidth = 40;
  // Clamping keeps both parts of the bar from going negative; 33 gives 33 * 40 / 100 = 13 filled
  // cells.
  const int filled = std::clamp(progress, 0, 100) * kWidth / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  std::string line = "[" + bar + "] " + percentLabel;
  const std::string more = readout ? readout() : std::string();
  if (more.empty()) {
    line += "  " + std::to_string(ResultsCount()) + " found";
  } else {
    line += "  " + more;
  }
  // Blanks over what a longer line before left standing.
  const std::size_t width = line.size();
  if (width < drawnWidth_) line.append(drawnWidth_ - width, ' ');
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  // The width without padding is kept, as the blanks need no clearing later.
  drawnWidth_ = width;
}

void TerminalWindow::FinishProgressLine() {
  // Stays zero when the bar is off, so nothing is written then.
  if (drawnWidth_ == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawnWidth_), "");
  std::fflush(stderr);
  drawnWidth_ = 0;
}

}  // namespace rozodo::cli
