// Fuzzes the scan's extent walk: every local header signature the scan's search finds in the
// input starts a walk (WalkLocalHeaders, extent completion included), once with the input
// served as the scan's chunk and once with every read going to the device. Both must list the
// same archives and give every signature the same verdict: the chunk holds the very bytes the
// device gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "carve/listing_walk.h"
#include "carve/read/block_reader.h"
#include "carve/result_list.h"
#include "carve/walk/extent_walk.h"
#include "carve/walk/signature_search.h"
#include "fuzz_volume.h"

namespace {

using rozodo::carve::ResultEntry;

using rozodo::carve::CandidateOutcome;

struct Walked {
  std::vector<ResultEntry> entries;
  std::vector<CandidateOutcome> outcomes;  // one per signature walked
};

Walked Walk(const std::uint8_t* data, std::size_t size, bool fromChunk) {
  rozodo::fuzz::FuzzVolume volume(data, size);
  rozodo::core::ByteView chunk(volume.bytes->data(), volume.bytes->size());
  std::vector<std::uint16_t> firstHits;
  rozodo::carve::FirstSignaturePerSector(chunk, firstHits);
  rozodo::carve::BlockReader reader(volume.device, "C", volume.state.TotalSectors);
  if (fromChunk) reader.SetChunk(chunk, 0);
  std::int64_t previousEndSector = 0;
  Walked walked;
  for (std::size_t sector = 0; sector < firstHits.size(); ++sector) {
    if (firstHits[sector] == rozodo::carve::kNoSignature) continue;
    const auto start = static_cast<std::int64_t>(sector);
    if (start <= previousEndSector) continue;  // as the scan skips walks inside the last archive
    walked.outcomes.push_back(
        fromChunk ? rozodo::carve::WalkLocalHeaders(volume.context, reader, start,
                                                    firstHits[sector], previousEndSector)
                  : rozodo::carve::WalkLocalHeaders(volume.context, start, firstHits[sector],
                                                    previousEndSector));
  }
  walked.entries = rozodo::carve::ReadResultEntries(volume.window);
  return walked;
}

bool Same(const Walked& a, const Walked& b) {
  if (a.entries.size() != b.entries.size() || a.outcomes.size() != b.outcomes.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    if (a.entries[i].DisplayName != b.entries[i].DisplayName ||
        a.entries[i].StartSector != b.entries[i].StartSector ||
        a.entries[i].SectorCount != b.entries[i].SectorCount) {
      return false;
    }
  }
  // The same verdict, reason and completion note included, for every signature.
  for (std::size_t i = 0; i < a.outcomes.size(); ++i) {
    if (a.outcomes[i].rejection != b.outcomes[i].rejection) return false;
    if (a.outcomes[i].listed() && a.outcomes[i].completion != b.outcomes[i].completion)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Walked chunked = Walk(data, size, true);
  const Walked direct = Walk(data, size, false);
  if (!Same(chunked, direct)) std::abort();
  for (const ResultEntry& entry : chunked.entries) {
    // An extent never starts past the volume nor counts fewer than the six sectors listed.
    if (entry.StartSector < 0 || entry.SectorCount < 6) std::abort();
  }
  return 0;
}
