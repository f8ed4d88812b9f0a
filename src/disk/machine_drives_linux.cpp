/*
 * Answers MachineDrives with the table that DrivesFromSysfs returns.
 */
#include "disk/machine_drives.h"
#include "disk/sysfs_drives.h"

namespace rozodo::disk {

DriveTable MachineDrives() { return DrivesFromSysfs(); }

}  // namespace rozodo::disk
