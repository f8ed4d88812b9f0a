#pragma once
// The deep pass: finds the archives the plain listing cannot give — streamed, small or
// oddly placed intact archives, archives whose tail or head is lost, and archives cut into
// fragments — and tells for each what its saved file will hold. Opt-in; it reads the volume
// and nothing else: the index of its records (gathered from the scan's own reads, or by
// IndexVolume), then only the members it checks and the places it tries for their
// continuations.
#include <vector>

#include "carve/deep/entry_store.h"
#include "carve/deep/findings.h"
#include "carve/deep/index/deep_index.h"
#include "carve/read/volume_reader.h"

namespace rozodo::carve {

struct DeepOutcome {
  DeepEntryStore entries;
  DeepReport report;
};

// Entries in volume order of their first byte. `alreadyListed` are the plain scan's extents:
// an intact archive inside one of them is not given again (and its members are not checked).
// Archives wholly inside a member of another archive found here (an archive stored in an
// archive) are left to their container.
DeepOutcome DeepScanIndexed(VolumeReader& volume, DeepIndex index,
                            const std::vector<KnownExtent>& alreadyListed,
                            const DeepOptions& options = {}, const DeepCallbacks& callbacks = {});

// The same over a volume no scan has read: it is indexed first, with one read of its own.
std::vector<DeepEntry> DeepScan(VolumeReader& volume, const std::vector<KnownExtent>& alreadyListed,
                                const DeepOptions& options = {},
                                const DeepCallbacks& callbacks = {});

}  // namespace rozodo::carve
