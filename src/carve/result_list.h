#pragma once
// The list of found archives. It has no storage of its own: each entry lives half in the
// results tree (name and check box, item k) and half in the hidden sector store (start sector
// on line 2k, sector count on line 2k + 1). Only Clear and Append change it, always both halves.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "carve/window_port.h"

namespace rozodo::carve {

struct ResultEntry {
  std::string DisplayName;
  bool Checked = false;
  std::int64_t StartSector = 0;
  std::int64_t SectorCount = 0;
};

void ClearResultList(WindowPort& window);
void AppendResultEntry(WindowPort& window, std::string_view displayName, std::int64_t startSector,
                       std::int64_t sectorCount);
std::int32_t ResultCount(WindowPort& window);
std::string ResultName(WindowPort& window, std::int32_t index);
bool IsResultChecked(WindowPort& window, std::int32_t index);  // false for an index without entry
// -1 for an index without entry (a list emptied under a running reader).
std::int64_t ResultStartSector(WindowPort& window, std::int32_t index);
std::int64_t ResultSectorCount(WindowPort& window, std::int32_t index);
std::int32_t CurrentResultIndex(WindowPort& window);  // -1 when there is no current item
void SetAllChecked(WindowPort& window, bool checked);

// The whole entry at `index`, or nothing when the index has no entry.
std::optional<ResultEntry> ReadResultEntry(WindowPort& window, std::int32_t index);
// Every entry, in list order. Each costs one read of either half, so reading a list back is
// linear in its length as long as the window reads a line of its sector store directly.
std::vector<ResultEntry> ReadResultEntries(WindowPort& window);

}  // namespace rozodo::carve
