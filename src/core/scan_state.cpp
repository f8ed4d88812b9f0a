/*
 * Returns the shared scan record to its empty state.
 */
#include "core/scan_state.h"

namespace rozodo::core {

void ReleaseScanState(ScanState& state) {
  // Swapping with a temporary frees the capacity that clear() would keep.
  std::string().swap(state.DriveLetter);
  ByteBuffer().swap(state.ChunkBuffer);
  state.CurrentSector = 0;
  state.TotalSectors = 0;
  state.NextArchiveNumber = 0;
  state.SectorsPerChunk = 0;
}

}  // namespace rozodo::core
