#pragma once
// The drive table of the machine the program runs on: Linux lists it from sysfs, Windows from
// its drive letters and the physical drives behind them.
#include "disk/drives/drive_table.h"

namespace rozodo::disk {

DriveTable MachineDrives();

}  // namespace rozodo::disk
