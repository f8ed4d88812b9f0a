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

// Number of the physical drive that holds the volume, or -1.
std::int32_t VolumeDiskNumber(DevicePort& port, const std::string& driveLetter);
// 1-based position of the letter among the letters B..Z on the same physical drive, or -1.
// Upper-cases the caller's text in place.
std::int32_t PartitionOrdinal(DevicePort& port, std::string& driveLetter);
// Total bytes the volume's file system reports; 0 when the query fails.
std::int64_t VolumeTotalBytes(DevicePort& port, const std::string& driveLetter);
// Sectors of the volume: from its reported size, else from the partition table.
std::int64_t VolumeSectorCount(DevicePort& port, std::string& driveLetter);
// Sector count of the letter's partition as the partition table gives it; 0 when none matches.
std::int64_t PartitionTableSectorCount(DevicePort& port, std::string& driveLetter);

// Takes the drive shown by `source` into `state`: DriveLetter, TotalSectors, CurrentSector 0.
void SelectDrive(core::ScanState& state, DevicePort& port, DriveSource& source);

}  // namespace rozodo::disk
