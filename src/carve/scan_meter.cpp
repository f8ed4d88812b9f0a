/*
 * Turns the scan's sector position and the times handed in into bytes done, speed and time left.
 * Start seeds the sample queue with a zero point, and each Readout during a run adds a sample and
 * measures the speed against the oldest one kept. Finish or Stop freezes the end time, after which
 * the speed is the average of the whole run.
 */
#include "carve/scan_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/constants.h"

namespace rozodo::carve {

namespace {

// The speed is taken over this much of the recent past.
constexpr std::chrono::seconds kSpeedWindow(5);
// Below this much time measured, a speed says nothing yet.
constexpr std::chrono::milliseconds kShortestMeasure(400);

double Seconds(ScanMeter::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

void ScanMeter::Start(std::int64_t totalSectors, Clock::time_point now) {
  phase_ = ScanReadout::Phase::kRunning;
  totalSectors_ = std::max<std::int64_t>(totalSectors, 0);
  sector_ = 0;
  start_ = end_ = now;
  samples_.clear();
  samples_.push_back({now, 0});
}

void ScanMeter::End(ScanReadout::Phase phase, Clock::time_point now) {
  // The first ending wins: a Finish after a Stop leaves the stop's phase and end time.
  if (phase_ != ScanReadout::Phase::kRunning) return;
  phase_ = phase;
  end_ = now;
}

void ScanMeter::Finish(Clock::time_point now) {
  // Must come before End, which changes the phase; a stopped run keeps the sector it reached.
  if (phase_ == ScanReadout::Phase::kRunning) sector_ = totalSectors_;
  End(ScanReadout::Phase::kFinished, now);
}

void ScanMeter::Stop(Clock::time_point now) { End(ScanReadout::Phase::kStopped, now); }

std::int64_t ScanMeter::BytesDone() const {
  // The scan's last chunk can carry the position past the volume's end, so it is capped here.
  return std::clamp<std::int64_t>(sector_, 0, totalSectors_) * core::kSectorBytes;
}

ScanReadout ScanMeter::Readout(int found, Clock::time_point now) {
  ScanReadout readout;
  readout.phase = phase_;
  readout.found = found;
  readout.totalBytes = totalSectors_ * core::kSectorBytes;
  readout.bytesDone = BytesDone();
  readout.sectorsDone = std::clamp<std::int64_t>(sector_, 0, totalSectors_);
  if (phase_ == ScanReadout::Phase::kIdle) return readout;
  readout.elapsedSeconds = ElapsedSeconds(now);

  if (phase_ != ScanReadout::Phase::kRunning) {
    if (end_ - start_ >= kShortestMeasure) {
      readout.bytesPerSecond = static_cast<double>(readout.bytesDone) / readout.elapsedSeconds;
    }
    return readout;
  }
  // The front sample goes only once the next one is 5 s old: with samples at 0, 3, 6 and 9 s, the
  // one at 3 s stays and the speed spans 6 s.
  samples_.push_back({now, readout.bytesDone});
  while (samples_.size() > 2 && now - samples_[1].at >= kSpeedWindow) samples_.pop_front();
  const Sample& oldest = samples_.front();
  if (now - oldest.at >= kShortestMeasure) {
    readout.bytesPerSecond =
        static_cast<double>(readout.bytesDone - oldest.bytes) / Seconds(now - oldest.at);
  }
  if (readout.bytesPerSecond > 0) {
    readout.secondsLeft =
        static_cast<double>(readout.totalBytes - readout.bytesDone) / readout.bytesPerSecond;
  }
  return readout;
}

double ScanMeter::ElapsedSeconds(Clock::time_point now) const {
  if (phase_ == ScanReadout::Phase::kIdle) return 0;
  return Seconds((phase_ == ScanReadout::Phase::kRunning ? now : end_) - start_);
}

std::string ClockText(double seconds) {
  // Fractions are dropped and negatives become 0: 3723.9 gives 1:02:03.
  const auto whole = static_cast<long long>(std::max(0.0, std::floor(seconds)));
  char text[48];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace rozodo::carve
