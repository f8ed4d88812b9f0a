#pragma once
// The volume every fuzz target works on: the fuzz input as drive C of an in-memory device,
// behind a headless window, as the scan and the preview see a real volume. The input is taken
// as it is, so lengths that are not a multiple of 512 and empty volumes are reached too.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "carve/context.h"
#include "carve/headless_window.h"
#include "core/scan_state.h"
#include "support/memory_device.h"

namespace rozodo::fuzz {

struct FuzzVolume {
  core::ScanState state;
  disk::MemoryDevice device;
  carve::HeadlessWindow window;
  carve::CarveContext context{state, device, window};
  std::shared_ptr<const core::ByteBuffer> bytes;

  FuzzVolume(const std::uint8_t* data, std::size_t size)
      : bytes(std::make_shared<const core::ByteBuffer>(data, data + size)) {
    device.AddVolume('C', bytes);
    state.DriveLetter = "C";
    // Sectors begun, as a volume whose last sector is cut short still reports it.
    state.TotalSectors = static_cast<std::int64_t>((size + 511) / 512);
    state.NextArchiveNumber = 10000000;
  }
};

}  // namespace rozodo::fuzz
