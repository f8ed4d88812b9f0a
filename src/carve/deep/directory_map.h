#pragma once
// Which local header each entry of a central directory names. The directory's own offsets
// count from the archive's first byte; when the head of the archive is lost, or the archive
// was moved, every offset is off by the same amount, and the amount most entries agree on
// (by name and by the sums both headers record) is the archive's true base. Entries whose
// header lies elsewhere, as in a fragmented archive, are matched by name and sums alone.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "carve/deep/records.h"

namespace rozodo::carve {

using LocalsByName = std::map<core::ByteBuffer, std::vector<std::uint64_t>>;

struct DirectoryMap {
  std::vector<std::optional<std::uint64_t>> local;  // per directory entry, the header it names
  std::optional<std::uint64_t> base;                // where offset 0 lies on the volume
  int exact = 0;                                    // entries found at base + their offset
};

// Could `local` be the header that `central` describes?
bool SameMember(const LocalRecord& local, const CentralRecord& central);

// `claimed` headers belong to another archive already and are not matched again.
DirectoryMap MapDirectory(const Directory& directory,
                          const std::map<std::uint64_t, LocalRecord>& locals,
                          const LocalsByName& byName, const std::set<std::uint64_t>& claimed);

}  // namespace rozodo::carve
