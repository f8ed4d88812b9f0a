// Fuzzes the scan's extent walk: every local header signature the scan's search finds in the
// input starts a walk (WalkLocalHeaders, extent completion included), once with the input
// served as the scan's chunk and once with every read going to the device. Both must list the
// same archives: the chunk holds the very bytes the device gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "carve/block_reader.h"
#include "carve/extent_walk.h"
#include "carve/result_list.h"
#include "carve/signature_search.h"
#include "fuzz_volume.h"

namespace {

using rozodo::carve::ResultEntry;

std::vector<ResultEntry> Listed(rozodo::carve::HeadlessWindow& window) {
  std::vector<ResultEntry> entries;
  for (std::int32_t k = 0; k < rozodo::carve::ResultCount(window); ++k) {
    if (auto entry = rozodo::carve::ReadResultEntry(window, k)) entries.push_back(*entry);
  }
  return entries;
}

std::vector<ResultEntry> Walk(const std::uint8_t* data, std::size_t size, bool fromChunk) {
  rozodo::fuzz::FuzzVolume volume(data, size);
  rozodo::core::ByteView chunk(volume.bytes->data(), volume.bytes->size());
  std::vector<std::uint16_t> firstHits;
  rozodo::carve::FirstSignaturePerSector(chunk, firstHits);
  rozodo::carve::BlockReader reader(volume.device, "C", volume.state.TotalSectors);
  if (fromChunk) reader.SetChunk(chunk, 0);
  std::int64_t previousEndSector = 0;
  for (std::size_t sector = 0; sector < firstHits.size(); ++sector) {
    if (firstHits[sector] == rozodo::carve::kNoSignature) continue;
    const auto start = static_cast<std::int64_t>(sector);
    if (start <= previousEndSector) continue;  // as the scan skips walks inside the last archive
    if (fromChunk) {
      rozodo::carve::WalkLocalHeaders(volume.context, reader, start, firstHits[sector],
                                      previousEndSector);
    } else {
      rozodo::carve::WalkLocalHeaders(volume.context, start, firstHits[sector], previousEndSector);
    }
  }
  return Listed(volume.window);
}

bool Same(const std::vector<ResultEntry>& a, const std::vector<ResultEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].DisplayName != b[i].DisplayName || a[i].StartSector != b[i].StartSector ||
        a[i].SectorCount != b[i].SectorCount) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto chunked = Walk(data, size, true);
  const auto direct = Walk(data, size, false);
  if (!Same(chunked, direct)) std::abort();
  for (const ResultEntry& entry : chunked) {
    // An extent never starts past the volume nor counts fewer than the six sectors listed.
    if (entry.StartSector < 0 || entry.SectorCount < 6) std::abort();
  }
  return 0;
}
