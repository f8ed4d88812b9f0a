#include "carve/deep/findings.h"

#include <algorithm>

#include "core/constants.h"

namespace rozodo::carve {

std::uint64_t DeepMember::RecordBytes() const {
  std::uint64_t bytes = 0;
  for (const ByteRange& r : record) bytes += r.size();
  return bytes;
}

SectorRange SectorRangeOf(const ByteRange& range) {
  constexpr auto kSector = static_cast<std::uint64_t>(core::kSectorBytes);
  const auto first = static_cast<std::int64_t>(range.begin / kSector);
  const auto last = static_cast<std::int64_t>((std::max(range.end, range.begin + 1) - 1) / kSector);
  return {first, last - first + 1};
}

std::vector<SectorRange> DeepEntry::FragmentSectors() const {
  std::vector<SectorRange> sectors;
  for (const ByteRange& r : fragments) {
    if (r.size() == 0) continue;
    const SectorRange range = SectorRangeOf(r);
    const std::int64_t first = range.first;
    const std::int64_t last = range.first + range.count - 1;
    if (!sectors.empty() && sectors.back().first + sectors.back().count - 1 >= first &&
        sectors.back().first <= first) {
      const std::int64_t end = std::max(sectors.back().first + sectors.back().count, last + 1);
      sectors.back().count = end - sectors.back().first;
      continue;
    }
    sectors.push_back({first, last - first + 1});
  }
  return sectors;
}

std::vector<DeepMemberName> DeepMemberNames(const DeepEntry& entry) {
  std::vector<DeepMemberName> names;
  for (const DeepMember& m : entry.members) {
    if (m.health == MemberHealth::kLost) continue;
    names.push_back({m.name, m.utf8, m.health});
  }
  return names;
}

}  // namespace rozodo::carve
