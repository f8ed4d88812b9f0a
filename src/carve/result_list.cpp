/*
 * Keeps the found archives in the window's own controls and reads them back by index. Sector
 * numbers are stored as text, and both the single getters and the whole-entry readers get them
 * through one parser, which reports trouble as -1. Name and numbers are matched by position alone,
 * so both halves must grow and empty together.
 */
#include "carve/result_list.h"

#include <charconv>

namespace rozodo::carve {

namespace {

std::int64_t StoredNumber(WindowPort& window, std::int32_t index, int field) {
  if (index < 0 || index >= ResultCount(window)) return -1;
  const std::string line = window.SectorStoreLine(2 * index + field);
  std::int64_t value = -1;
  auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (error != std::errc() || end != line.data() + line.size()) return -1;
  return value;
}

}  // namespace

void ClearResultList(WindowPort& window) {
  window.ResultsClear();
  window.SectorStoreClear();
}

void AppendResultEntry(WindowPort& window, std::string_view displayName, std::int64_t startSector,
                       std::int64_t sectorCount) {
  window.ResultsAppend(displayName);
  // Start goes before count, because the getters pick the line by field 0 or 1.
  window.SectorStoreAppend(std::to_string(startSector) + "\r\n");
  window.SectorStoreAppend(std::to_string(sectorCount) + "\r\n");
}

std::int32_t ResultCount(WindowPort& window) { return window.ResultsCount(); }

std::string ResultName(WindowPort& window, std::int32_t index) { return window.ResultsText(index); }

bool IsResultChecked(WindowPort& window, std::int32_t index) {
  return index >= 0 && index < ResultCount(window) && window.ResultsChecked(index);
}

std::int64_t ResultStartSector(WindowPort& window, std::int32_t index) {
  return StoredNumber(window, index, 0);
}

std::int64_t ResultSectorCount(WindowPort& window, std::int32_t index) {
  return StoredNumber(window, index, 1);
}

std::int32_t CurrentResultIndex(WindowPort& window) { return window.ResultsCurrent(); }

void SetAllChecked(WindowPort& window, bool checked) { window.ResultsSetAllChecked(checked); }

std::optional<ResultEntry> ReadResultEntry(WindowPort& window, std::int32_t index) {
  if (index < 0 || index >= ResultCount(window)) return std::nullopt;
  ResultEntry entry;
  entry.DisplayName = ResultName(window, index);
  entry.Checked = window.ResultsChecked(index);
  entry.StartSector = ResultStartSector(window, index);
  entry.SectorCount = ResultSectorCount(window, index);
  // One unusable number drops the whole entry.
  if (entry.StartSector < 0 || entry.SectorCount < 0) return std::nullopt;
  return entry;
}

std::vector<ResultEntry> ReadResultEntries(WindowPort& window) {
  std::vector<ResultEntry> entries;
  const std::int32_t count = ResultCount(window);
  entries.reserve(static_cast<std::size_t>(count));
  for (std::int32_t k = 0; k < count; ++k) {
    // Skipped entries shift later ones: if entry 1 of 3 fails, list index 2 lands at position 1.
    if (std::optional<ResultEntry> entry = ReadResultEntry(window, k)) {
      entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

}  // namespace rozodo::carve
