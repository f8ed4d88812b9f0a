#pragma once
// The deep pass as part of a scan: it runs over the volume the plain scan has just searched,
// and its entries follow the plain ones in the result list, numbered on, in the same name form.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "carve/context.h"
#include "carve/deep/entry.h"
#include "carve/read/volume_reader.h"

namespace rozodo::carve {

// The selected volume's bytes (read/volume_reader.h's OpenVolumeReader for the context's volume).
std::unique_ptr<DeviceVolumeReader> OpenDeepVolume(CarveContext& context);

// The extents of the entries the list holds, which the deep pass leaves out.
std::vector<KnownExtent> ListedExtents(WindowPort& window);

// Appends the entries to the result list after those there (numbered on) and keeps each in the
// context's deep listing; tells the context's hook about each. Returns how many were added.
int ListDeepEntries(CarveContext& context, std::vector<DeepEntry> entries);

}  // namespace rozodo::carve
