// The scan readout: how far, how fast, how long still, and where a stopped scan stopped.
#include "carve/scan_meter.h"

#include <gtest/gtest.h>

#include "carve/carve_fixture.h"
#include "carve/scan.h"
#include "core/constants.h"

namespace rozodo::carve {
namespace {

using Clock = ScanMeter::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::int64_t kMiBSectors = 2048;  // sectors per MiB

TEST(ScanMeter, SpeedAndTimeLeftFollowTheRecentPast) {
  const Clock::time_point t0{};
  ScanMeter meter;
  EXPECT_EQ(meter.Readout(0, t0).phase, ScanReadout::Phase::kIdle);
  meter.Start(1000 * kMiBSectors, t0);

  meter.Reached(10 * kMiBSectors);
  ScanReadout r = meter.Readout(0, t0 + milliseconds(100));
  EXPECT_EQ(r.bytesPerSecond, 0) << "a tenth of a second tells no speed";
  EXPECT_FALSE(r.secondsLeft);

  // 10 MiB/s for ten seconds, then 50 MiB/s: within the speed's window the new pace shows.
  for (int s = 1; s <= 10; ++s) {
    meter.Reached(10 * s * kMiBSectors);
    r = meter.Readout(1, t0 + seconds(s));
  }
  EXPECT_DOUBLE_EQ(r.bytesPerSecond, 10.0 * (1 << 20));
  ASSERT_TRUE(r.secondsLeft);
  EXPECT_DOUBLE_EQ(*r.secondsLeft, 90.0);
  EXPECT_EQ(r.bytesDone, 100LL << 20);
  EXPECT_DOUBLE_EQ(r.elapsedSeconds, 10.0);
  for (int s = 11; s <= 16; ++s) {
    meter.Reached((100 + 50 * (s - 10)) * kMiBSectors);
    r = meter.Readout(4, t0 + seconds(s));
  }
  EXPECT_DOUBLE_EQ(r.bytesPerSecond, 50.0 * (1 << 20));
  EXPECT_EQ(r.found, 4);

  // The stop keeps where the scan was and freezes the time.
  meter.Stop(t0 + seconds(17));
  meter.Reached(900 * kMiBSectors);  // a wind-down after the stop moves nothing
  meter.Finish(t0 + seconds(18));    // nor does its end
  r = meter.Readout(4, t0 + seconds(60));
  EXPECT_EQ(r.phase, ScanReadout::Phase::kStopped);
  EXPECT_EQ(r.sectorsDone, 400 * kMiBSectors);
  EXPECT_DOUBLE_EQ(r.elapsedSeconds, 17.0);
  EXPECT_FALSE(r.secondsLeft);
}

TEST(ScanMeter, AFinishedRunCountsTheWholeVolume) {
  const Clock::time_point t0{};
  ScanMeter meter;
  meter.Start(300 * kMiBSectors, t0);
  meter.Reached(299 * kMiBSectors);
  meter.Finish(t0 + seconds(3));
  const ScanReadout r = meter.Readout(2, t0 + seconds(30));
  EXPECT_EQ(r.phase, ScanReadout::Phase::kFinished);
  EXPECT_EQ(r.bytesDone, 300LL << 20);
  EXPECT_DOUBLE_EQ(r.bytesPerSecond, 100.0 * (1 << 20));  // the whole run's average
  EXPECT_DOUBLE_EQ(meter.ElapsedSeconds(t0 + seconds(30)), 3.0);
}

TEST(ScanMeter, ClockText) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00"},       {7.9, "0:07"},         {59, "0:59"}, {754, "12:34"},
               {3723, "1:02:03"}, {360000, "100:00:00"}, {-5, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(ClockText(c.seconds), c.text) << c.seconds;
}

// The scan drives the meter: sector by sector while it runs, and where a Stop met it.
TEST(ScanMeter, FollowsTheScanAndItsStop) {
  testing::CarveFixture fixture(core::ByteBuffer(150000 * 512));
  ScanVolume(fixture.context);
  ScanReadout r = fixture.context.meter.Readout(0, Clock::now());
  EXPECT_EQ(r.phase, ScanReadout::Phase::kFinished);
  EXPECT_EQ(r.sectorsDone, 150000);

  // Stopped before the search of the second chunk's sector 31: sectors 0 to 100029 were done.
  std::int64_t seenRunning = -1;
  const long long before = fixture.window.eventPoints;
  fixture.window.AtEventPoint(before + 2LL * core::kSectorsPerChunk + 1 + 61, [&] {
    seenRunning = fixture.context.meter.Readout(0, Clock::now()).sectorsDone;
    ScanVolume(fixture.context);
  });
  ScanVolume(fixture.context);
  r = fixture.context.meter.Readout(0, Clock::now());
  EXPECT_EQ(seenRunning, 100030);
  EXPECT_EQ(r.phase, ScanReadout::Phase::kStopped);
  EXPECT_EQ(r.sectorsDone, 100030);
  EXPECT_TRUE(fixture.context.report.stopped);
}

}  // namespace
}  // namespace rozodo::carve
