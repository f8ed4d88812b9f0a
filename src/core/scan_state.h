#pragma once
// The one process-wide record that the scan, the preview and the save share.
#include <cstdint>
#include <string>

#include "core/byte_buffer.h"

namespace rozodo::core {

struct ScanState {
  std::string DriveLetter;  // one-letter text of the selected volume
  std::int64_t CurrentSector =
      0;  // first sector of the chunk being scanned; kStopSentinel after Stop
  std::int64_t TotalSectors = 0;  // sector count of the selected volume; 0 when unknown
  std::int32_t NextArchiveNumber = 0;
  std::int32_t SectorsPerChunk = 0;
  ByteBuffer ChunkBuffer;  // unused by the scan, which reads ahead into the carving context's two
                           // chunk buffers
};

// Gives back what the record owns (the letter text and the chunk buffer) and zeroes the rest.
void ReleaseScanState(ScanState& state);

}  // namespace rozodo::core
