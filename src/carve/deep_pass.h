#pragma once
// The deep pass as part of a scan: it runs over the volume the plain scan has just searched,
// and its entries follow the plain ones in the result list, numbered on, in the same name form.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "carve/context.h"
#include "carve/deep_entry.h"
#include "carve/deep_volume_bytes.h"

namespace rozodo::carve {

// The selected volume's bytes: all its sectors, and when it is an image file whose size is no
// whole number of sectors, the tail of its last part sector as well.
std::unique_ptr<DeviceVolumeBytes> OpenDeepVolume(CarveContext& context);
// The same for the volume `driveLetter` of `totalSectors` sectors on `device`.
std::unique_ptr<DeviceVolumeBytes> OpenDeepVolume(disk::DevicePort& device,
                                                  const std::string& driveLetter,
                                                  std::int64_t totalSectors);

// The extents of the entries the list holds, which the deep pass leaves out.
std::vector<KnownExtent> ListedExtents(WindowPort& window);

// Appends the entries to the result list after those there (numbered on) and keeps each in the
// context's deep listing; tells the context's hook about each. Returns how many were added.
int ListDeepEntries(CarveContext& context, std::vector<DeepEntry> entries);

}  // namespace rozodo::carve
