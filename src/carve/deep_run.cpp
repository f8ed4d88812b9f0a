#include "carve/deep_run.h"

#include <utility>

#include "carve/deep/writer.h"
#include "carve/walk/extent_walk.h"
#include "carve/result_list.h"
#include "core/constants.h"

namespace rozodo::carve {

std::vector<KnownExtent> ListedExtents(WindowPort& window) {
  std::vector<KnownExtent> known;
  for (const ResultEntry& entry : ReadResultEntries(window)) {
    known.push_back({entry.StartSector, entry.SectorCount});
  }
  return known;
}

std::unique_ptr<DeviceVolumeReader> OpenDeepVolume(CarveContext& context) {
  return OpenVolumeReader(context.device, context.state.DriveLetter, context.state.TotalSectors);
}

int ListDeepEntries(CarveContext& context, std::vector<DeepEntry> entries) {
  core::ScanState& state = context.state;
  int added = 0;
  for (DeepEntry& entry : entries) {
    const std::int64_t sectors = DeepArchiveSectors(entry);
    const auto firstSector = static_cast<std::int64_t>(entry.FirstByte() / core::kSectorBytes);
    const std::int32_t index = ResultCount(context.window);
    AppendResultEntry(context.window, ArchiveDisplayName(state.NextArchiveNumber, sectors),
                      firstSector, sectors);
    state.NextArchiveNumber += 1;
    context.deepListing.Add(index, std::move(entry));
    if (context.deepEntryListed) context.deepEntryListed(index, *context.deepListing.Find(index));
    ++added;
  }
  return added;
}

}  // namespace rozodo::carve
