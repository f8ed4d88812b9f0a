/*
 * Resolves the target to a drive letter, gives the drive table to a new device, probes one sector
 * and selects the volume into the scan state. A failed step fills the error text and returns
 * nothing, so a returned target has sectors.
 */
#include "cli/target.h"

#include "cli/error_words.h"
#include "core/constants.h"
#include "disk/drives/machine_drives.h"
#include "disk/geometry.h"
#include "disk/sector_reader.h"

namespace rozodo::cli {

namespace {

// Answers SelectDrive with the letter already resolved.
class FixedDrive : public disk::DriveSource {
 public:
  explicit FixedDrive(char letter) : letter_(1, letter) {}
  std::string SelectedDriveLetter() override { return letter_; }

 private:
  std::string letter_;
};

}  // namespace

std::optional<Target> OpenTarget(const std::string& target, std::string& error) {
  disk::DriveTable table = disk::MachineDrives();
  disk::DiskError why;
  const std::optional<char> letter = table.ResolveTarget(target, why);
  if (!letter) {
    error = DiskErrorText(why);
    return std::nullopt;
  }

  Target opened;
  // The table is moved from here on, so lookups go through the device.
  opened.device = std::make_unique<disk::TableDevice>(std::move(table));
  if (const disk::DriveEntry* entry = opened.device->table().FindVolume(*letter)) {
    opened.path = entry->path;
    opened.sizeBytes = entry->sizeBytes;
  }
  // Try one sector first, so a volume that cannot be opened is told plainly instead of
  // scanning nothing.
  const disk::SectorRead probe = disk::ReadVolumeSectorsReported(
      *opened.device, std::string(1, *letter), 0, static_cast<std::uint32_t>(core::kSectorBytes));
  // Only a volume that did not open ends here; another read failure still lets the selection go
  // on.
  if (probe.outcome == disk::ReadOutcome::kNotOpened) {
    error = DiskErrorText(opened.device->LastError());
    return std::nullopt;
  }
  FixedDrive drive(*letter);
  disk::SelectDrive(opened.state, *opened.device, drive);
  if (opened.state.TotalSectors <= 0) {
    error = (opened.path.empty() ? target : opened.path) +
            " has no sectors to scan (its size is 0 or cannot be found)";
    return std::nullopt;
  }
  return opened;
}

}  // namespace rozodo::cli
