#include "carve/salvage_read.h"

#include <algorithm>

#include "core/constants.h"
#include "disk/sector_reader.h"

namespace rozodo::carve {

namespace {

constexpr std::size_t kSector = static_cast<std::size_t>(core::kSectorBytes);

std::int64_t SectorsIn(std::size_t bytes) {
  return static_cast<std::int64_t>((bytes + kSector - 1) / kSector);
}

}  // namespace

SalvagedRead ReadSectorsSalvaging(disk::DevicePort& device, std::string_view driveLetter,
                                  std::int64_t startSector, std::span<std::uint8_t> out) {
  SalvagedRead result;
  std::size_t pos = 0;
  // After a read failed part-way, the sector it stopped at is tried alone: if it fails again it
  // is the bad one and becomes zeros; then a long read resumes behind it.
  bool oneSector = false;
  bool openedOnce = false;
  while (pos < out.size()) {
    const std::size_t length = oneSector ? std::min(kSector, out.size() - pos) : out.size() - pos;
    std::span<std::uint8_t> part = out.subspan(pos, length);
    std::uint32_t delivered = 0;
    const disk::ReadOutcome outcome = disk::ReadVolumeSectorsToSpan(
        device, driveLetter, startSector + static_cast<std::int64_t>(pos / kSector), part,
        delivered);
    if (outcome != disk::ReadOutcome::kNotOpened) openedOnce = true;
    switch (outcome) {
      case disk::ReadOutcome::kOk:
        pos += length;
        oneSector = false;
        break;
      case disk::ReadOutcome::kNotOpened:
        result.opened = openedOnce;
        result.volumeLost = openedOnce;
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(pos), out.end(), 0);
        result.missingSectors += SectorsIn(out.size() - pos);
        return result;
      case disk::ReadOutcome::kShortRead:
        // A read that succeeds short has met the end of the volume: nothing lies beyond.
        pos += delivered;
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(pos), out.end(), 0);
        result.missingSectors += SectorsIn(out.size() - pos);
        return result;
      case disk::ReadOutcome::kPositionFailed:
      case disk::ReadOutcome::kReadFailed:
        if (oneSector) {
          std::fill(part.begin(), part.end(), 0);
          ++result.missingSectors;
          pos += length;
          oneSector = false;
        } else {
          pos += delivered / kSector * kSector;
          oneSector = true;
        }
        break;
    }
  }
  return result;
}

}  // namespace rozodo::carve
