/*
 * Builds the machine's table from sysfs at its default paths.
 */
#include "disk/drives/machine_drives.h"
#include "disk/drives/sysfs_drives.h"

namespace rozodo::disk {

DriveTable MachineDrives() { return DrivesFromSysfs(); }

}  // namespace rozodo::disk
