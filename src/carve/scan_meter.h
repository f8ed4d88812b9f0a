#pragma once
// How far a scan has come, how fast it goes and how long it still needs: the readout that the
// front ends show beside the progress bar. The progress bar moves once per chunk; the meter
// follows the scan sector by sector. Times are handed in, so the arithmetic is testable.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace rozodo::carve {

struct ScanReadout {
  enum class Phase { kIdle, kRunning, kFinished, kStopped };
  Phase phase = Phase::kIdle;
  std::int64_t bytesDone = 0;   // searched so far (at the stop, for a stopped scan)
  std::int64_t totalBytes = 0;  // the volume's size
  std::int64_t sectorsDone = 0;
  double elapsedSeconds = 0;
  double bytesPerSecond = 0;          // 0 while not known yet
  std::optional<double> secondsLeft;  // while running, once the speed is known
  int found = 0;                      // archives listed so far
};

class ScanMeter {
 public:
  using Clock = std::chrono::steady_clock;

  void Start(std::int64_t totalSectors, Clock::time_point now);
  // The scan has searched every sector below `sector`. Cheap: the scan calls it per sector.
  void Reached(std::int64_t sector) {
    if (phase_ == ScanReadout::Phase::kRunning) sector_ = sector;
  }
  // The scan ran to the volume's end / was stopped where it had come. Either ends the run;
  // a later call changes nothing.
  void Finish(Clock::time_point now);
  void Stop(Clock::time_point now);

  // The readout at `now`. While running, it also takes a sample for the speed, which is the
  // average over the last few seconds (the whole run until then), so a burst from the page
  // cache or a slow stretch of the disk shows within seconds but one tick does not jump.
  ScanReadout Readout(int found, Clock::time_point now);
  ScanReadout::Phase phase() const { return phase_; }
  // Seconds from the start to `now`, or to the end of a run that ended; 0 before any run.
  double ElapsedSeconds(Clock::time_point now) const;

 private:
  void End(ScanReadout::Phase phase, Clock::time_point now);
  std::int64_t BytesDone() const;

  ScanReadout::Phase phase_ = ScanReadout::Phase::kIdle;
  std::int64_t totalSectors_ = 0;
  std::int64_t sector_ = 0;
  Clock::time_point start_{};
  Clock::time_point end_{};
  struct Sample {
    Clock::time_point at;
    std::int64_t bytes = 0;
  };
  std::deque<Sample> samples_;
};

// "0:07", "12:34", "1:02:03": elapsed and remaining times as a clock shows them.
std::string ClockText(double seconds);

}  // namespace rozodo::carve
