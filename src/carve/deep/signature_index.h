#pragma once
// Every ZIP record signature on the volume, found in one pass over all its bytes: the deep pass
// does not depend on where a signature falls within a sector.
#include <cstdint>
#include <functional>
#include <vector>

#include "carve/read/volume_reader.h"

namespace rozodo::carve {

struct SignatureIndex {
  std::vector<std::uint64_t> localHeaders;
  std::vector<std::uint64_t> centralHeaders;
  std::vector<std::uint64_t> endRecords;
  std::vector<std::uint64_t> dataDescriptors;
  bool truncated = false;  // more signatures than `limit`: those past it were not indexed
  bool stopped = false;
};

// `progress` gets the fraction of the volume read; `stop` ends the pass early.
SignatureIndex IndexSignatures(VolumeReader& volume, std::size_t limit,
                               const std::function<void(double)>& progress,
                               const std::function<bool()>& stop);

}  // namespace rozodo::carve
