#include "carve/read/rescue_read.h"

#include <algorithm>
#include <deque>
#include <string>

#include "core/constants.h"
#include "disk/sector_reader.h"

namespace rozodo::carve {

namespace {

constexpr auto kSector = static_cast<std::size_t>(core::kSectorBytes);

enum class SectorState : std::uint8_t { kUntried, kRead, kBad };

// How one read ended.
enum class Got {
  kAll,     // everything asked for
  kFailed,  // a failure at `at`, the first sector not delivered
  kEnd,     // the device ended at `at`
  kLost,    // the volume could not be opened
};

struct Attempt {
  Got got = Got::kAll;
  std::int64_t at = 0;
};

// One call of ReadSectorsRescuing. Sectors are counted from the start of the span.
class Rescue {
 public:
  Rescue(disk::DevicePort& device, std::string_view driveLetter, std::int64_t startSector,
         std::span<std::uint8_t> out, const RescueLimits& limits,
         const std::function<bool()>& between)
      : device_(device),
        driveLetter_(driveLetter),
        startSector_(startSector),
        out_(out),
        limits_(limits),
        between_(between),
        sectors_(static_cast<std::int64_t>(out.size() / kSector)),
        deviceEnd_(sectors_) {}

  RescueResult Run() {
    const Attempt first = Read(0, sectors_);
    if (first.got == Got::kFailed) {
      states_.assign(static_cast<std::size_t>(sectors_), SectorState::kUntried);
      Mark(0, first.at, SectorState::kRead);
      Mark(first.at, first.at + 1, SectorState::kBad);
      Copy(first.at);
      Resolve();
    } else if (first.got == Got::kLost) {
      states_.assign(static_cast<std::size_t>(sectors_), SectorState::kUntried);
    }
    Finish();
    return std::move(result_);
  }

 private:
  bool CanGoOn() const { return !stopped_ && result_.failedReads < limits_.maxFailedReads; }

  void Mark(std::int64_t from, std::int64_t to, SectorState state) {
    if (states_.empty() || from >= to) return;
    std::fill(states_.begin() + from, states_.begin() + to, state);
  }

  // Reads sectors [from, to) into their place in the span (as far as the device goes). Behind
  // a failure only untried sectors are read: a read that fails zeroes the rest of what it
  // asked for, so it must never reach sectors that were read already.
  Attempt Read(std::int64_t from, std::int64_t to) {
    to = std::min(to, deviceEnd_);
    if (!states_.empty()) {
      to = std::min(to, std::max(from + 1, RunEnd(from, true)));
    }
    if (from >= to) return {Got::kEnd, from};
    const std::span<std::uint8_t> part = out_.subspan(
        static_cast<std::size_t>(from) * kSector, static_cast<std::size_t>(to - from) * kSector);
    std::uint32_t delivered = 0;
    const disk::ReadOutcome outcome =
        disk::ReadVolumeSectorsToSpan(device_, driveLetter_, startSector_ + from, part, delivered);
    ++result_.reads;
    const auto whole = static_cast<std::int64_t>(delivered / kSector);
    Mark(from, from + whole, SectorState::kRead);
    switch (outcome) {
      case disk::ReadOutcome::kOk:
        return {Got::kAll, to};
      case disk::ReadOutcome::kShortRead:
        // Nothing lies beyond; the bytes of a last part sector stay, counted past the end.
        deviceEnd_ = from + whole;
        return {Got::kEnd, deviceEnd_};
      case disk::ReadOutcome::kNotOpened:
        ++result_.failedReads;
        if (result_.reads == 1) {
          result_.opened = false;
        } else {
          result_.volumeLost = true;
        }
        stopped_ = true;
        return {Got::kLost, from};
      case disk::ReadOutcome::kPositionFailed:
      case disk::ReadOutcome::kReadFailed:
        break;
    }
    ++result_.failedReads;
    if (from + whole >= to) return {Got::kAll, to};  // a failure reported after the last byte
    // The bytes of the failing sector that did arrive are not kept: a sector is read or not.
    std::fill(part.begin() + static_cast<std::ptrdiff_t>(whole * core::kSectorBytes),
              part.begin() + static_cast<std::ptrdiff_t>(delivered), 0);
    Mark(from + whole, from + whole + 1, SectorState::kBad);
    return {Got::kFailed, from + whole};
  }

  // A read of the later passes, followed by the caller's event point.
  Attempt Step(std::int64_t from, std::int64_t to) {
    const Attempt attempt = Read(from, to);
    if (between_ && !between_()) {
      result_.interrupted = true;
      stopped_ = true;
    }
    return attempt;
  }

  void Copy(std::int64_t failed) {
    std::int64_t skip = limits_.firstSkipSectors;
    for (std::int64_t bad = failed; CanGoOn();) {
      const std::int64_t from = bad + skip;
      if (from >= deviceEnd_) return;
      const Attempt attempt = Step(from, sectors_);
      if (attempt.got != Got::kFailed) return;
      // A failure in a row means a long bad area: skip further. After good sectors, start over.
      skip = attempt.at == from ? std::min(skip * 2, sectors_) : limits_.firstSkipSectors;
      bad = attempt.at;
    }
  }

  // The end of the run of sectors not read that begins at `from`.
  std::int64_t RunEnd(std::int64_t from, bool untriedOnly) const {
    std::int64_t to = from;
    while (to < deviceEnd_ &&
           (untriedOnly ? states_[to] == SectorState::kUntried : states_[to] != SectorState::kRead))
      ++to;
    return to;
  }

  bool IsRead(std::int64_t sector) const {
    return sector >= deviceEnd_ || states_[sector] == SectorState::kRead;
  }

  // Queues the untried runs of [from, to) by what lies around them.
  void Queue(std::int64_t from, std::int64_t to) {
    to = std::min(to, deviceEnd_);
    for (std::int64_t s = from; s < to;) {
      if (states_[s] != SectorState::kUntried) {
        ++s;
        continue;
      }
      const auto run = core::SectorExtent::FromFirstEnd(s, std::min(to, RunEnd(s, true)));
      if (run.first > 0 && IsRead(run.first - 1)) {
        forwards_.push_back(run);
      } else if (IsRead(run.end())) {
        trims_.push_back(run);
      } else {
        scrapes_.push_back(run);
      }
      s = run.end();
    }
  }

  // Untried runs come in three kinds. One behind a read sector is read forward. One behind a
  // bad sector and before a read one holds where a bad area ends: it is trimmed. One between
  // bad sectors is scraped. They are taken in that order, cheapest and most fruitful first.
  void Resolve() {
    Queue(0, deviceEnd_);
    while (CanGoOn()) {
      if (!forwards_.empty()) {
        const core::SectorExtent run = forwards_.front();
        forwards_.pop_front();
        ReadForward(run);
      } else if (!trims_.empty()) {
        const core::SectorExtent run = trims_.front();
        trims_.pop_front();
        TrimRun(run);
      } else if (!scrapes_.empty()) {
        const core::SectorExtent run = scrapes_.front();
        scrapes_.pop_front();
        ScrapeRun(run);
      } else {
        return;
      }
    }
  }

  void ReadForward(const core::SectorExtent& run) {
    const Attempt attempt = Step(run.first, run.end());
    if (attempt.got == Got::kFailed) Queue(attempt.at + 1, run.end());
  }

  // The bad sectors before `run` go on into it for a while, then good ones follow up to its
  // end. Halving between the last sector known bad and the first known good (one sector per
  // read) finds where they change; the good ones are then read forward.
  void TrimRun(const core::SectorExtent& run) {
    std::int64_t low = run.first - 1;
    std::int64_t high = run.end();
    while (high - low > 1 && CanGoOn()) {
      const std::int64_t middle = low + (high - low) / 2;
      const Got got = Step(middle, middle + 1).got;
      if (got == Got::kLost) return;
      // Past the device's end counts as good: nothing is there to read.
      if (got == Got::kFailed) {
        low = middle;
      } else {
        high = middle;
      }
    }
    Queue(run.first, run.end());
  }

  // A run between bad sectors: read from its middle on. A good middle sector brings the good
  // ones behind it, and the part before it becomes a run to trim; a bad one splits the run.
  void ScrapeRun(const core::SectorExtent& run) {
    const std::int64_t middle = run.first + run.count / 2;
    const Attempt attempt = Step(middle, run.end());
    if (attempt.got == Got::kLost) return;
    Queue(run.first, run.end());
  }

  void Finish() {
    for (std::int64_t s = 0; s < deviceEnd_ && !states_.empty();) {
      if (states_[s] == SectorState::kRead) {
        ++s;
        continue;
      }
      const std::int64_t end = RunEnd(s, false);
      result_.unread.push_back(
          core::SectorExtent::FromFirstEnd(startSector_ + s, startSector_ + end));
      s = end;
    }
    result_.pastEnd =
        core::SectorExtent::FromFirstEnd(startSector_ + deviceEnd_, startSector_ + sectors_);
  }

  disk::DevicePort& device_;
  std::string driveLetter_;
  std::int64_t startSector_;
  std::span<std::uint8_t> out_;
  const RescueLimits& limits_;
  const std::function<bool()>& between_;
  std::int64_t sectors_;
  std::int64_t deviceEnd_;           // sectors from here on lie past the device's end
  std::vector<SectorState> states_;  // kept only once a read has failed
  // Untried runs behind a read sector; behind a bad one and before a read one; between bad ones.
  std::deque<core::SectorExtent> forwards_;
  std::deque<core::SectorExtent> trims_;
  std::deque<core::SectorExtent> scrapes_;
  bool stopped_ = false;
  RescueResult result_;
};

}  // namespace

std::int64_t RescueResult::UnreadSectors() const {
  std::int64_t sectors = 0;
  for (const core::SectorExtent& extent : unread) sectors += extent.count;
  return sectors;
}

RescueResult ReadSectorsRescuing(disk::DevicePort& device, std::string_view driveLetter,
                                 std::int64_t startSector, std::span<std::uint8_t> out,
                                 const RescueLimits& limits, const std::function<bool()>& between) {
  return Rescue(device, driveLetter, startSector, out, limits, between).Run();
}

}  // namespace rozodo::carve
