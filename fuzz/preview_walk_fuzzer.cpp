// Fuzzes the preview's walk: the input is the volume and one listed entry covers it whole;
// PreviewArchive finds the first local header and lists the member names the chain reaches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "carve/preview.h"
#include "carve/result_list.h"
#include "fuzz_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rozodo::fuzz::FuzzVolume volume(data, size);
  rozodo::carve::AppendResultEntry(volume.window, "10000000-(3KB).ZIP", 0,
                                   volume.state.TotalSectors);
  volume.window.current = 0;
  rozodo::carve::PreviewArchive(volume.context);
  // Every listed header takes at least 30 bytes of the range, the first one included.
  if (volume.window.preview.size() > size / 30 + 1) std::abort();
  for (const auto& item : volume.window.preview) {
    if (item.name.size() > 0xFFFF) std::abort();
  }
  return 0;
}
