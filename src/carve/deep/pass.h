#pragma once
// The deep pass: finds the archives the plain listing cannot give — streamed, small or
// oddly placed intact archives, archives whose tail or head is lost, and archives cut into
// fragments — and tells for each what its saved file will hold. Opt-in; it reads the volume
// and nothing else.
#include <vector>

#include "carve/deep/findings.h"
#include "carve/read/volume_reader.h"

namespace rozodo::carve {

// Entries in volume order of their first byte. `alreadyListed` are the plain scan's extents:
// an intact archive inside one of them is not given again. Archives wholly inside a member of
// another archive found here (an archive stored in an archive) are left to their container.
std::vector<DeepEntry> DeepScan(VolumeReader& volume, const std::vector<KnownExtent>& alreadyListed,
                                const DeepOptions& options = {},
                                const DeepCallbacks& callbacks = {});

}  // namespace rozodo::carve
