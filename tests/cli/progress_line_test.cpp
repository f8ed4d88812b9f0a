// The progress line on a terminal: the bar, the percentage and the scan readout.
#include <gtest/gtest.h>

#include "cli/scan_output.h"
#include "cli/terminal_window.h"

namespace rozodo::cli {
namespace {

using carve::ScanReadout;

TEST(ProgressLine, ReadoutWhileAScanRunsAndNoneAfter) {
  ScanReadout readout;
  readout.phase = ScanReadout::Phase::kRunning;
  readout.bytesDone = 3LL << 29;  // 1.5 GiB
  readout.totalBytes = 16LL << 30;
  readout.bytesPerSecond = 30.0 * (1 << 20);
  readout.elapsedSeconds = 42.9;
  readout.secondsLeft = 511;
  readout.found = 3;
  EXPECT_EQ(ScanReadoutLine(readout),
            "1.5 GiB/16.0 GiB  30.0 MiB/s  0:42 elapsed  8:31 left  3 found");

  readout.bytesPerSecond = 0;  // not measured yet
  readout.secondsLeft.reset();
  EXPECT_EQ(ScanReadoutLine(readout), "1.5 GiB/16.0 GiB  -- /s  0:42 elapsed  --:-- left  3 found");

  for (auto phase :
       {ScanReadout::Phase::kIdle, ScanReadout::Phase::kFinished, ScanReadout::Phase::kStopped}) {
    readout.phase = phase;
    EXPECT_EQ(ScanReadoutLine(readout), "");
  }
}

TEST(ProgressLine, TheTerminalDrawsTheReadoutBehindTheBarAndClearsIt) {
  TerminalWindow window(/*showProgress=*/true);
  window.progress = 50;
  window.percentLabel = "50%";
  window.readout = [] { return std::string("1.0 GiB/2.0 GiB  2 found"); };
  ::testing::internal::CaptureStderr();
  window.ProcessEvents();  // the first event point is a timer tick
  window.FinishProgressLine();
  const std::string drawn = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(drawn.find("\r[" + std::string(20, '#') + std::string(20, '.') +
                       "] 50%  1.0 GiB/2.0 GiB  2 found"),
            std::string::npos)
      << drawn;
  // Cleared with as many blanks as were drawn.
  EXPECT_NE(drawn.find("\r" + std::string(drawn.find(" found") + 6 - 1, ' ') + "\r"),
            std::string::npos)
      << drawn;
}

}  // namespace
}  // namespace rozodo::cli
