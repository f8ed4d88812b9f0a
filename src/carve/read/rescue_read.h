#pragma once
// Reading sectors from a volume that may have bad areas, the way disk rescue tools read a
// failing disk: the readable sectors are copied, a bad area costs a bounded number of failed
// reads, and the sectors that were not read are told.
//
// A read that fails is slow on a real disk (the drive and the kernel retry it for seconds); one
// that succeeds is cheap. The first read asks for everything at once, so a healthy volume costs
// that one read. Behind a failure the reading goes on in three passes:
//  1. Copy: forward over the rest, skipping ahead from each failed sector, 64 KiB at first and
//     twice as far after every failure in a row, so a long bad area costs a few failed reads
//     instead of one per sector. The sectors skipped are left for the passes that follow.
//  2. Trim: the bad sectors of a skipped area may end long before the area does. Halving the
//     distance between its last known bad sector and its end finds where they end (one sector
//     per read), and everything behind them is read in one go.
//  3. Scrape: the sectors still untried lie between bad ones. Each such run is read from its
//     middle on: a good middle sector brings the good ones behind it (and the part before it
//     is trimmed), a bad one splits the run in two. The runs are taken in turn, so a budget
//     spent here has sampled the whole bad area rather than its first sectors one by one.
// Every failed read counts against a budget; once it is spent, the sectors still untried stay
// zeros and are told as not read. After every read of these passes the caller's `between` runs
// (the window processes its events there) and may end the reading.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/sector_extent.h"
#include "disk/device_port.h"

namespace rozodo::carve {

struct RescueLimits {
  std::int64_t firstSkipSectors = 128;  // 64 KiB: how far the copy skips behind a first failure
  std::int64_t maxFailedReads = 64;     // what one call may spend on failed reads
};

struct RescueResult {
  bool opened = true;        // false: the first read could not open the volume; all zeros
  bool volumeLost = false;   // a later read could not open it: the rest is zeros
  bool interrupted = false;  // `between` ended the reading
  // Sectors given as zeros because no read delivered them: bad ones, and those left untried
  // when the budget was spent, the reading was ended or the volume went away. Volume sectors,
  // in order, none adjacent to another. The sectors past the device's end are apart.
  std::vector<core::SectorExtent> unread;
  core::SectorExtent pastEnd;  // from the device's end (a short read) to the end of the span
  std::int64_t reads = 0;
  std::int64_t failedReads = 0;  // reads that failed or could not open the volume

  std::int64_t UnreadSectors() const;
  // Every sector given as zeros: not read, or past the device's end.
  std::int64_t ZeroSectors() const { return UnreadSectors() + pastEnd.count; }
};

// Fills `out` (whole sectors, under 4 GiB) with the sectors from `startSector` on.
RescueResult ReadSectorsRescuing(disk::DevicePort& device, std::string_view driveLetter,
                                 std::int64_t startSector, std::span<std::uint8_t> out,
                                 const RescueLimits& limits = {},
                                 const std::function<bool()>& between = {});

}  // namespace rozodo::carve
