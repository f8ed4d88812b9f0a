#include "carve/deep/entry_check.h"

#include <algorithm>
#include <vector>

#include "carve/deep/check/budget.h"
#include "carve/deep/check/member.h"
#include "carve/deep/check/thread_buffers.h"
#include "carve/deep/check/volume_records.h"
#include "carve/deep/index/name_key.h"

namespace rozodo::carve {

bool CheckDeepEntry(VolumeReader& volume, DeepEntry& entry, const DeepOptions& options) {
  if (entry.health.unchecked == 0) return false;
  const CheckBuffersScope buffers;
  DeepBudget budget(options, volume.Size());
  std::vector<DeepMember*> lost;
  for (DeepMember& m : entry.members) {
    if (m.health != MemberHealth::kUnchecked) continue;
    const std::span<const ByteRange> record = entry.Record(m);
    const std::optional<LocalRecord> header =
        record.empty() ? std::nullopt : ReadLocalRecord(volume, record.front().begin);
    MemberFinding f;
    if (header) {
      LocalEntry l;
      l.at = header->at;
      l.nameKey = NameKey(header->name);
      l.values = *header;
      l.nameLength = static_cast<std::uint16_t>(header->name.size());
      l.extraLength = static_cast<std::uint16_t>(header->extra.size());
      l.zip64 = header->zip64;
      // The sums are the directory's: a streamed header leaves them out.
      const MemberSums sums{m.crc, m.compressedSize, m.uncompressedSize};
      f = CheckMember(volume, l, sums, nullptr, options, budget);
      if (f.state != DataState::kBroken && f.recordEnd != record.back().end)
        f.state = DataState::kBroken;
    }
    if (f.state == DataState::kVerified) {
      m.health = MemberHealth::kVerified;
    } else if (f.state == DataState::kUnverified) {
      m.health = MemberHealth::kUnverified;
    } else {
      m.health = MemberHealth::kLost;
      lost.push_back(&m);
    }
  }
  entry.Count();
  if (lost.empty()) return true;
  entry.intact = false;
  // With nothing left to rebuild from, the archive is saved as it lies, damage and all, as the
  // plain scan saves one: an empty archive would throw away what the user may still mend.
  if (entry.health.Saved() == 0 && entry.exact) return true;
  // A file that claims to be whole would hand the damage on: the lost members' bytes are left
  // out of the saved file.
  for (DeepMember* m : lost) m->pieceCount = 0;
  entry.exact = false;
  entry.fragments = FragmentsOf(entry);
  return true;
}

}  // namespace rozodo::carve
