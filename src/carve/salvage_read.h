#pragma once
// Sector reads that lose only the sectors that cannot be read. One read that fails part-way
// would otherwise zero everything after the bad sector up to the end of a 51 MB chunk, good
// sectors included; here the read goes on behind each bad sector.
#include <cstdint>
#include <span>
#include <string_view>

#include "disk/device_port.h"

namespace rozodo::carve {

struct SalvagedRead {
  bool opened = true;               // false: the first read could not open the volume; all zeros
  bool volumeLost = false;          // a later read could not open it: the rest is zeros
  std::int64_t missingSectors = 0;  // sectors given as zeros (unreadable, past the end, lost)
};

// Fills `out` (a multiple of 512 bytes, under 4 GiB) from `startSector` on.
SalvagedRead ReadSectorsSalvaging(disk::DevicePort& device, std::string_view driveLetter,
                                  std::int64_t startSector, std::span<std::uint8_t> out);

}  // namespace rozodo::carve
