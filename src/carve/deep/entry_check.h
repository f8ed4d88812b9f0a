#pragma once
// The check a deep entry's members were spared during the pass (MemberHealth::kUnchecked):
// made when the entry is saved or previewed, before its bytes or names are given. A member whose
// data then fail is lost, and the entry is no longer the archive as it lies: it is saved rebuilt,
// without that member; unless every member failed, when the archive is saved as it lies.
#include "carve/deep/check/deep_options.h"
#include "carve/deep/findings.h"
#include "carve/read/volume_reader.h"

namespace rozodo::carve {

// Checks every unchecked member of `entry` where it lies; true when something was checked.
bool CheckDeepEntry(VolumeReader& volume, DeepEntry& entry, const DeepOptions& options = {});

}  // namespace rozodo::carve
