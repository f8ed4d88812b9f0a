#include "cli/terminal_window.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/error_words.h"
#include "cli/interrupt.h"
#include "core/constants.h"

namespace rozodo::cli {

void TerminalWindow::ProcessEvents() {
  HeadlessWindow::ProcessEvents();
  if (TakeInterrupt() && onInterrupt) onInterrupt();
  const auto now = std::chrono::steady_clock::now();
  if (timerInterval > 0 && now - lastTick_ >= std::chrono::milliseconds(core::kProgressTimerMs)) {
    lastTick_ = now;
    if (onTimerTick) onTimerTick();
    DrawProgress();
  }
}

std::string TerminalWindow::DescribeDiskError(const disk::DiskError& error) {
  return DiskErrorText(error);
}

std::string TerminalWindow::DescribeSaveProblem(const carve::SaveProblem& problem) {
  return SaveProblemText(problem);
}

void TerminalWindow::DrawProgress() {
  if (!showProgress_) return;
  constexpr int kWidth = 40;
  const int filled = std::clamp(progress, 0, 100) * kWidth / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "\r[%s] %-8s %d found", bar.c_str(), percentLabel.c_str(), ResultsCount());
  std::fflush(stderr);
  drawn_ = true;
}

void TerminalWindow::FinishProgressLine() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r%*s\r", 72, "");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace rozodo::cli
