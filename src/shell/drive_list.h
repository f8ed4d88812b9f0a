#pragma once
// How the drive table shows in the drive box and the status bar. UTF-8 texts.
#include <cstdint>
#include <string>
#include <vector>

#include "disk/drives/drive_table.h"

namespace rozodo::shell {

// "1.5 GB", "700.0 MB", "12 KB", "0 B": binary units, one decimal from MB on.
std::string SizeText(std::uint64_t bytes);
// One drive box item: letter, path and size ("C:  /dev/sda1  (465.8 GB)").
std::string DriveItemText(const disk::DriveEntry& volume);
// The status bar's line for the selected volume.
std::string DriveStatusText(const disk::DriveEntry& volume);
// The volume to show first: the one that holds the current directory, else the first.
// -1 for an empty table.
int InitialVolumeIndex(const std::vector<disk::DriveEntry>& volumes,
                       const std::string& currentDirectory);

}  // namespace rozodo::shell
