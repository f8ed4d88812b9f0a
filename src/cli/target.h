#pragma once
// Turns the TARGET of a command (a drive letter of the drive table, a block device or an image
// file) into a selected volume, ready for the carving operations.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/scan_state.h"
#include "disk/drives/table_device.h"

namespace rozodo::cli {

struct Target {
  std::unique_ptr<disk::TableDevice> device;
  core::ScanState state;        // DriveLetter and TotalSectors selected
  std::string path;             // the device or image behind the letter
  std::uint64_t sizeBytes = 0;  // its size as the drive table has it
};

// Selects the target. On failure, `error` says why in words for the user (no such file,
// permission denied and that raw access needs root, size unknown) and nothing is returned.
std::optional<Target> OpenTarget(const std::string& target, std::string& error);

}  // namespace rozodo::cli
