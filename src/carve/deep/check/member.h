#pragma once
// One member checked where its local header stands: do its data follow directly and verify?
#include <cstdint>
#include <optional>

#include "carve/deep/check/budget.h"
#include "carve/deep/check/deep_options.h"
#include "carve/deep/index/column.h"
#include "carve/deep/index/deep_index.h"
#include "carve/deep/index/records.h"
#include "carve/read/volume_reader.h"
#include "carve/zip/data_descriptor.h"

namespace rozodo::carve {

enum class DataState : std::uint8_t {
  kVerified,    // the data inflate or sum to the recorded size and CRC-32
  kUnverified,  // the extent is known but the data cannot be checked
  kBroken,      // the data stop verifying somewhere: lost here, perhaps continued elsewhere
};

struct MemberFinding {
  DataState state = DataState::kBroken;
  bool sumsKnown = false;       // false: a streamed member whose sizes nothing gave
  MemberSums sums;              // the values the data were checked against (or found to have)
  std::uint64_t dataEnd = 0;    // the byte after the data (verified or unverified)
  std::uint64_t recordEnd = 0;  // the byte after the data descriptor, or dataEnd
  // Broken: the first volume byte where the data are known to have gone wrong (where inflate
  // failed, or the recorded end when only the CRC-32 or the sizes disagree); the cut lies at or
  // before it. 0 when the check did not find it (a whole-buffer inflate that failed tells no
  // place): a join then finds it on its one streamed pass.
  std::uint64_t breakAt = 0;
};

// The sums a data descriptor with its signature records, read from the index: 4-byte sizes, or
// 8-byte ones when `zip64`.
std::optional<MemberSums> DescriptorSums(const DescriptorEntry& descriptor, bool zip64);
// Bytes of a data descriptor at `at` that carries `sums` (with or without its signature, with
// 4- or 8-byte sizes); nothing when none does.
std::optional<std::uint64_t> DescriptorLength(VolumeReader& volume, std::uint64_t at,
                                              const MemberSums& sums);

// Checks the member whose header is `header`, with the data directly after it. `given` are the
// sums from a central header when one names this member. `index` is the volume's index: its data
// descriptor signatures are a streamed stored member's only way to its end, and its records say
// without a read whether one stands where a member's data end. Without it (a member checked
// alone, as an entry's deferred check does) no descriptor is known and the volume is read. The
// bytes read are charged to `budget`; a member the budget no longer covers is judged by its
// extent alone: whether a record stands right after it.
MemberFinding CheckMember(VolumeReader& volume, const LocalEntry& header,
                          const std::optional<MemberSums>& given, const DeepIndex* index,
                          const DeepOptions& options, DeepBudget& budget);

// Where the next record stands after a member as `finding` found it: after the record when it
// is whole, after its data's recorded size when they are damaged in place (the headers may
// still chain on); nothing when nothing tells.
std::optional<std::uint64_t> NextAfter(const LocalEntry& header, const MemberFinding& finding);

}  // namespace rozodo::carve
