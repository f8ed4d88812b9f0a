#pragma once
// One member checked where its local header stands: do its data follow directly and verify?
#include <cstdint>
#include <optional>
#include <vector>

#include "carve/deep/findings.h"
#include "carve/deep/records.h"
#include "carve/read/volume_reader.h"
#include "carve/zip/data_descriptor.h"

namespace rozodo::carve {

enum class DataState {
  kVerified,    // the data inflate or sum to the recorded size and CRC-32
  kUnverified,  // the extent is known but the data cannot be checked
  kBroken,      // the data stop verifying somewhere: lost here, perhaps continued elsewhere
};

struct MemberFinding {
  LocalRecord header;
  DataState state = DataState::kBroken;
  MemberSums sums;              // the values the data were checked against (or found to have)
  bool sumsKnown = false;       // false: a streamed member whose sizes nothing gave
  std::uint64_t dataEnd = 0;    // the byte after the data (verified or unverified)
  std::uint64_t recordEnd = 0;  // the byte after the data descriptor, or dataEnd
  // Broken: the first volume byte where the data are known to have gone wrong (where inflate
  // failed, or the recorded end when only the CRC-32 or the sizes disagree). The cut lies at or
  // before it.
  std::uint64_t breakAt = 0;
};

// Bytes of a data descriptor at `at` that carries `sums` (with or without its signature, with
// 4- or 8-byte sizes); nothing when none does.
std::optional<std::uint64_t> DescriptorLength(VolumeReader& volume, std::uint64_t at,
                                              const MemberSums& sums);
// The sums a data descriptor with its signature at `at` records: 4-byte sizes, or 8-byte ones
// when `zip64`.
std::optional<MemberSums> ReadDescriptor(VolumeReader& volume, std::uint64_t at, bool zip64);

// Checks the member whose header is `header`, with the data directly after it. `given` are the
// sums from a central header when one names this member. `descriptors` are the volume's data
// descriptor signatures in order (a streamed stored member's only way to its end).
MemberFinding CheckMember(VolumeReader& volume, const LocalRecord& header,
                          const std::optional<MemberSums>& given,
                          const std::vector<std::uint64_t>& descriptors,
                          const DeepOptions& options);

}  // namespace rozodo::carve
