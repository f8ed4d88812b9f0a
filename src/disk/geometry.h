#pragma once
// Which physical drive and partition a drive letter lives on, and how many sectors it has.
#include <cstdint>
#include <string>

#include "core/scan_state.h"
#include "disk/device_port.h"

namespace rozodo::disk {

// Whatever shows the user's choice of volume (the window's drive box, the command line).
class DriveSource {
 public:
  virtual ~DriveSource() = default;
  // The selected drive's letter as a one-letter text, in the case the source gives it.
  virtual std::string SelectedDriveLetter() = 0;
};

// The queries below are pure: they read devices and change nothing. Those that match the
// letter against B..Z also tell whether they met a letter on the same physical drive, because
// that is where the selected letter is taken over in upper case (SelectDrive applies it).
struct PartitionOrdinalResult {
  std::int32_t ordinal = -1;  // 1-based position among the letters B..Z on the same drive, or -1
  bool upperCased = false;    // a letter on the same drive was met
};
struct SectorCountResult {
  std::int64_t sectors = 0;
  bool upperCased = false;  // the partition table was consulted and a letter on the drive met
};

// Number of the physical drive that holds the volume, or -1.
std::int32_t VolumeDiskNumber(DevicePort& port, const std::string& driveLetter);
// Position of the letter among the letters B..Z on the same physical drive.
PartitionOrdinalResult PartitionOrdinal(DevicePort& port, const std::string& driveLetter);
// Total bytes the volume's file system reports; 0 when the query fails.
std::int64_t VolumeTotalBytes(DevicePort& port, const std::string& driveLetter);
// Sectors of the volume: from its reported size, else from the partition table.
SectorCountResult VolumeSectorCount(DevicePort& port, const std::string& driveLetter);
// Sector count of the letter's partition as the partition table gives it; 0 when none matches.
SectorCountResult PartitionTableSectorCount(DevicePort& port, const std::string& driveLetter);

// Takes the drive shown by `source` into `state`: DriveLetter (upper-cased when the partition
// table's letter matching met a letter on its drive), TotalSectors, CurrentSector 0.
void SelectDrive(core::ScanState& state, DevicePort& port, DriveSource& source);

}  // namespace rozodo::disk
