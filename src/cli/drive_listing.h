#pragma once
// The drive table as `rozodo-cli drives` shows it: rows gathered through the device port,
// then written as aligned text or as JSON.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "disk/drives/table_device.h"

namespace rozodo::cli {

struct VolumeRow {
  char letter = 0;
  std::string path;
  std::uint64_t sizeBytes = 0;
  std::int32_t diskNumber = -1;
  std::int32_t partitionOrdinal = 0;  // 0: the whole disk or image is the volume
  bool image = false;
  std::int64_t sectors = 0;  // as a scan would count them
  std::string problem;       // why the sectors could not be had, when they could not
};

struct DiskRow {
  std::int32_t number = -1;
  std::string path;
  std::uint64_t sizeBytes = 0;
  bool image = false;
};

struct DriveListing {
  std::vector<VolumeRow> volumes;
  std::vector<DiskRow> disks;
};

// Asks the device for each volume's sector count the way a scan does.
DriveListing ListDrives(disk::TableDevice& device);

// "0 B", "512 B", "1.5 KiB", "256.0 GiB".
std::string HumanBytes(std::uint64_t bytes);

std::string DriveListingText(const DriveListing& listing);
nlohmann::json DriveListingJson(const DriveListing& listing);

}  // namespace rozodo::cli
