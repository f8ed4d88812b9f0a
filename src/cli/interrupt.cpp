#include "cli/interrupt.h"

#include <atomic>
#include <csignal>

namespace rozodo::cli {

namespace {

std::atomic<int> pending{0};

extern "C" void OnInterrupt(int) {
  if (pending.fetch_add(1) >= 1) {
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
  }
}

}  // namespace

void CatchInterrupts() {
  static const bool installed = [] {
    std::signal(SIGINT, OnInterrupt);
    return true;
  }();
  (void)installed;
}

bool TakeInterrupt() {
  int expected = 1;
  // Leave the count above zero, so a second Ctrl-C while the stop winds down ends the process.
  return pending.compare_exchange_strong(expected, 100);
}

}  // namespace rozodo::cli
