#pragma once
// The drive table of a Linux machine, read from sysfs.
#include <string>

#include "disk/drives/drive_table.h"

namespace rozodo::disk {

// Reads `sysClassBlock` (normally /sys/class/block); device nodes are looked up in `devRoot`.
DriveTable DrivesFromSysfs(const std::string& sysClassBlock = "/sys/class/block",
                           const std::string& devRoot = "/dev");

}  // namespace rozodo::disk
