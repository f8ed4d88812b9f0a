/*
 * Turns byte ranges into sector ranges and keeps an entry's packed form, in which members hold
 * only offsets and lengths into a shared byte pool and a shared list of ranges. Add is what lays
 * those offsets down, and Name, Extra, Comment and Record follow them back. Fragments and health
 * counts are derived from the members on request, so they have to be made again after members
 * change.
 */
#include "carve/deep/findings.h"

#include <algorithm>

#include "core/constants.h"

namespace rozodo::carve {

SectorRange SectorRangeOf(const ByteRange& range) {
  constexpr auto kSector = static_cast<std::uint64_t>(core::kSectorBytes);
  const auto first = static_cast<std::int64_t>(range.begin / kSector);
  // The end is exclusive, so the last byte is end - 1. With 512-byte sectors, [1000, 1025) runs
  // from sector 1 to sector 2. An empty range is taken as one byte long, which also keeps the
  // subtraction from wrapping at 0.
  const auto last = static_cast<std::int64_t>((std::max(range.end, range.begin + 1) - 1) / kSector);
  return {first, last - first + 1};
}

std::vector<SectorRange> DeepEntry::FragmentSectors() const { return SectorsOf(fragments); }

std::int64_t DeepSummary::ArchiveSectors() const {
  // Rounds up, so a part sector counts whole: with 512-byte sectors, 1025 bytes give 3.
  return static_cast<std::int64_t>((archiveBytes + core::kSectorBytes - 1) / core::kSectorBytes);
}

std::vector<SectorRange> SectorsOf(const std::vector<ByteRange>& fragments) {
  std::vector<SectorRange> sectors;
  for (const ByteRange& r : fragments) {
    // SectorRangeOf would give an empty range a sector of its own.
    if (r.size() == 0) continue;
    const SectorRange range = SectorRangeOf(r);
    const std::int64_t first = range.first;
    const std::int64_t last = range.first + range.count - 1;
    // Only the range added last is compared, and it must share a sector with this one: sectors 4
    // to 6 followed by 6 to 8 become 4 to 8, while 4 to 6 followed by 7 stay two ranges. A range
    // that begins earlier on the volume starts anew, which keeps the archive's order.
    if (!sectors.empty() && sectors.back().first + sectors.back().count - 1 >= first &&
        sectors.back().first <= first) {
      // The larger end is kept, since the new range may lie wholly inside the one before.
      const std::int64_t end = std::max(sectors.back().first + sectors.back().count, last + 1);
      sectors.back().count = end - sectors.back().first;
      continue;
    }
    sectors.push_back({first, last - first + 1});
  }
  return sectors;
}

// A view into the pool, valid until the pool next grows.
core::ByteView DeepEntry::Name(const DeepMember& m) const {
  return core::ByteView(pool).subspan(m.poolAt, m.nameLength);
}

core::ByteView DeepEntry::Extra(const DeepMember& m) const {
  return core::ByteView(pool).subspan(m.poolAt + m.nameLength, m.extraLength);
}

core::ByteView DeepEntry::Comment(const DeepMember& m) const {
  return core::ByteView(pool).subspan(m.poolAt + m.nameLength + m.extraLength, m.commentLength);
}

std::span<const ByteRange> DeepEntry::Record(const DeepMember& m) const {
  return std::span(pieces).subspan(m.firstPiece, m.pieceCount);
}

std::uint64_t DeepEntry::RecordBytes(const DeepMember& m) const {
  std::uint64_t bytes = 0;
  for (const ByteRange& r : Record(m)) bytes += r.size();
  return bytes;
}

// The texts and the record must not be views into this entry's own pool or pieces, which may move
// as they grow. Each text's length must fit 16 bits, and the pool and piece offsets 32. The
// reference returned holds until the next Add.
DeepMember& DeepEntry::Add(DeepMember m, core::ByteView name, core::ByteView extra,
                           core::ByteView comment, std::span<const ByteRange> record) {
  m.poolAt = static_cast<std::uint32_t>(pool.size());
  m.nameLength = static_cast<std::uint16_t>(name.size());
  m.extraLength = static_cast<std::uint16_t>(extra.size());
  m.commentLength = static_cast<std::uint16_t>(comment.size());
  pool.insert(pool.end(), name.begin(), name.end());
  pool.insert(pool.end(), extra.begin(), extra.end());
  pool.insert(pool.end(), comment.begin(), comment.end());
  m.firstPiece = static_cast<std::uint32_t>(pieces.size());
  m.pieceCount = static_cast<std::uint32_t>(record.size());
  pieces.insert(pieces.end(), record.begin(), record.end());
  members.push_back(m);
  return members.back();
}

void DeepEntry::Count() {
  // Starts from zero, so it may be called again after any change of health.
  health = {};
  for (const DeepMember& m : members) {
    ++health.listed;
    if (m.health == MemberHealth::kVerified) ++health.verified;
    if (m.health == MemberHealth::kUnverified) ++health.unverified;
    if (m.health == MemberHealth::kLost) ++health.lost;
    if (m.health == MemberHealth::kUnchecked) ++health.unchecked;
    // Counted beside the health, so an ambiguous member that is verified adds to both counts.
    if (m.ambiguous) ++health.ambiguous;
  }
}

std::vector<ByteRange> FragmentsOf(const DeepEntry& e) {
  std::vector<ByteRange> out;
  for (const DeepMember& m : e.members) {
    for (const ByteRange& r : e.Record(m)) {
      // [100, 150) then [150, 180) become [100, 180); a following [50, 100) stays apart, because
      // the order is that of the rebuilt file, not of the volume.
      if (!out.empty() && out.back().end == r.begin) {
        out.back().end = r.end;
      } else {
        out.push_back(r);
      }
    }
  }
  return out;
}

std::vector<DeepMemberName> DeepMemberNames(const DeepEntry& entry) {
  std::vector<DeepMemberName> names;
  for (const DeepMember& m : entry.members) {
    if (m.health == MemberHealth::kLost) continue;
    const core::ByteView name = entry.Name(m);
    // The name is copied, so the list may outlive the entry.
    names.push_back({core::ByteBuffer(name.begin(), name.end()), m.utf8, m.health});
  }
  return names;
}

}  // namespace rozodo::carve
