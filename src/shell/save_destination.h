#pragma once
// Whether saving into a directory can overwrite what a scan of a volume is meant to recover.
// The saved files land on whatever file system holds the directory; when that file system is
// the scanned volume, every file written may take the very sectors of an archive not yet saved.
#include <string>
#include <vector>

#include "disk/drives/drive_table.h"

namespace rozodo::shell {

// For a block device: the directory's file system lies on `volume` itself or on a device built
// on it (a device-mapper or RAID device over it, or a partition of it when it is a whole disk).
// For an attached disk image: writing into the directory touches no sector of the image unless
// one of `fileNames` there is the image file itself, so only that counts. `sysRoot` is where
// sysfs is mounted.
bool SavingEndangersVolume(const std::string& directory, const disk::DriveEntry& volume,
                           const std::vector<std::string>& fileNames,
                           const std::string& sysRoot = "/sys");

}  // namespace rozodo::shell
