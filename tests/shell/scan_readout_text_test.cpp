// The status line's words for a running, stopped and finished scan.
#include "shell/scan_readout_text.h"

#include <gtest/gtest.h>

namespace rozodo::shell {
namespace {

using carve::ScanReadout;

TEST(ScanStatusText, EachPhase) {
  ScanReadout r;
  EXPECT_EQ(ScanStatusText(r), "");
  r.totalBytes = 16LL << 30;
  r.bytesDone = 3LL << 29;
  // 3 << 29 is 1610612736 bytes, so sector 3145728, which the stopped text names.
  r.sectorsDone = r.bytesDone / 512;
  r.elapsedSeconds = 42;
  r.found = 3;
  r.phase = ScanReadout::Phase::kRunning;
  // Speed and time left are still unset here, so dashes stand in their places.
  EXPECT_EQ(ScanStatusText(r),
            "已扫描 1.5 GB / 16.0 GB  -- MB/s  已用 0:42  剩余 --:--  找到 3 个");
  r.bytesPerSecond = 28.5 * (1 << 20);
  // 511 = 8 * 60 + 31, shown as 8:31.
  r.secondsLeft = 511;
  EXPECT_EQ(ScanStatusText(r),
            "已扫描 1.5 GB / 16.0 GB  28.5 MB/s  已用 0:42  剩余 8:31  找到 3 个");
  r.phase = ScanReadout::Phase::kStopped;
  EXPECT_EQ(ScanStatusText(r),
            "扫描已停止：停在扇区 3145728（1.5 GB / 16.0 GB）  用时 0:42  找到 3 个");
  r.phase = ScanReadout::Phase::kFinished;
  r.bytesDone = r.totalBytes;
  // The average is bytesPerSecond as set above: 16 GB in 42 s would give about 390 MB/s.
  EXPECT_EQ(ScanStatusText(r), "扫描完成：16.0 GB  用时 0:42  平均 28.5 MB/s  找到 3 个");
}

}  // namespace
}  // namespace rozodo::shell
