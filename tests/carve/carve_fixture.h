#pragma once
// One volume on a memory device, the scan record pointing at it, and a scripted window that
// processes every event point (interval 0), bundled for the carving tests.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "carve/context.h"
#include "carve/result_list.h"
#include "core/scan_state.h"
#include "support/memory_device.h"
#include "support/scripted_window.h"

namespace rozodo::testing {

struct CarveFixture {
  core::ScanState state;
  disk::MemoryDevice device;
  ScriptedWindow window;
  carve::CarveContext context{state, device, window};

  // `totalSectors` below 0: the image's own sector count.
  explicit CarveFixture(core::ByteBuffer image, std::int64_t totalSectors = -1)
      : CarveFixture(std::make_shared<const core::ByteBuffer>(std::move(image)), totalSectors) {}
  // Shares one large image between fixtures.
  CarveFixture(std::shared_ptr<const core::ByteBuffer> image, std::int64_t totalSectors) {
    const auto sectors = static_cast<std::int64_t>(image->size() / 512);
    device.AddVolume('C', std::move(image));
    state.DriveLetter = "C";
    state.TotalSectors = totalSectors < 0 ? sectors : totalSectors;
    // Event points are counted: the scan waits for each chunk as long as its read takes,
    // processing no events meanwhile (a test of a read that hangs sets this short).
    context.chunkWait = std::chrono::minutes(10);
  }

  std::vector<carve::ResultEntry> Entries() { return carve::ReadResultEntries(window); }
};

}  // namespace rozodo::testing
