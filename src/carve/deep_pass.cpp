/*
 * Connects the deep pass to the scan's window and state. The extents already listed and the opened
 * volume are what a pass starts from; its finished entries then go to the end of the result list.
 * A row's index in that list is also its key in the deep listing, so the two must grow in step.
 */
#include "carve/deep_pass.h"

#include <utility>

#include "carve/deep_writer.h"
#include "carve/extent_walk.h"
#include "carve/result_list.h"
#include "core/constants.h"
#include "disk/geometry.h"

namespace rozodo::carve {

std::vector<KnownExtent> ListedExtents(WindowPort& window) {
  std::vector<KnownExtent> known;
  for (const ResultEntry& entry : ReadResultEntries(window)) {
    known.push_back({entry.StartSector, entry.SectorCount});
  }
  return known;
}

std::unique_ptr<DeviceVolumeBytes> OpenDeepVolume(disk::DevicePort& device,
                                                  const std::string& driveLetter,
                                                  std::int64_t totalSectors) {
  const std::int64_t sectors = std::max<std::int64_t>(0, totalSectors);
  // The size the device reports, when the sector count was taken from it: only then does its
  // part sector belong to this volume.
  const std::int64_t reported = disk::VolumeTotalBytes(device, driveLetter);
  // With 512-byte sectors, 1000100 reported bytes make 1953 whole sectors and a tail of 164 bytes,
  // which is read too if the scan counted 1953. Any other count opens whole sectors only.
  if (reported > 0 && reported / core::kSectorBytes == sectors) {
    return std::make_unique<DeviceVolumeBytes>(
        device, driveLetter, DeviceVolumeBytes::ExactBytes{static_cast<std::uint64_t>(reported)});
  }
  return std::make_unique<DeviceVolumeBytes>(device, driveLetter, sectors);
}

std::unique_ptr<DeviceVolumeBytes> OpenDeepVolume(CarveContext& context) {
  return OpenDeepVolume(context.device, context.state.DriveLetter, context.state.TotalSectors);
}

int ListDeepEntries(CarveContext& context, std::vector<DeepEntry> entries) {
  core::ScanState& state = context.state;
  int added = 0;
  for (DeepEntry& entry : entries) {
    const std::int64_t sectors = DeepArchiveSectors(entry);
    const auto firstSector = static_cast<std::int64_t>(entry.FirstByte() / core::kSectorBytes);
    // Taken before the append, the count is the index the new row gets.
    const std::int32_t index = ResultCount(context.window);
    AppendResultEntry(context.window, ArchiveDisplayName(state.NextArchiveNumber, sectors),
                      firstSector, sectors);
    state.NextArchiveNumber += 1;
    // The entry is moved away here, so its sizes are worked out above; the hook below gets the
    // stored one.
    context.deepListing.Add(index, std::move(entry));
    if (context.deepEntryListed) context.deepEntryListed(index, *context.deepListing.Find(index));
    ++added;
  }
  return added;
}

}  // namespace rozodo::carve
