/*
 * Collects the volumes and disks of a device's drive table into plain rows, then renders those
 * rows as text or JSON. ListDrives is the only part that talks to the device; both renderers work
 * from the finished listing, so they show the same state. A volume whose size cannot be read stays
 * in the listing with 0 sectors and a reason in its row, so one bad volume does not hide the
 * others.
 */
#include "cli/drive_listing.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "cli/error_words.h"
#include "disk/geometry.h"

namespace rozodo::cli {

namespace {

// Width is counted in bytes. Text already as wide or wider comes back unchanged, never cut.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string SizeText(std::uint64_t bytes) {
  return std::to_string(bytes) + " (" + HumanBytes(bytes) + ")";
}

// Columns as wide as their widest cell, two blanks apart; the last column is not padded.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Only ever grows, so rows may have different numbers of cells.
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line = "  ";
    for (std::size_t i = 0; i < row.size(); ++i) {
      // The last cell of each row is left as it is, so lines do not end in blanks. In a column
      // whose widest cell is "Drive", "C:" is padded to 7 characters.
      line += i + 1 < row.size() ? Padded(row[i], widths[i] + 2) : row[i];
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace

DriveListing ListDrives(disk::LinuxDevice& device) {
  DriveListing listing;
  for (const disk::DriveEntry& entry : device.table().volumes()) {
    // Filled by position, so the values must keep the order in which VolumeRow declares its
    // members. The sector count and the problem start out empty and are settled below.
    VolumeRow row{entry.letter,
                  entry.path,
                  entry.sizeBytes,
                  entry.diskNumber,
                  entry.partitionOrdinal,
                  entry.image,
                  0,
                  {}};
    std::string letter(1, entry.letter);
    row.sectors = disk::VolumeSectorCount(device, letter).sectors;
    // A count of 0 is taken as failure, as no usable volume has zero sectors.
    if (row.sectors == 0) {
      // Ask once more for the volume's size alone: its failure is the reason worth telling.
      std::uint64_t total = 0;
      if (!device.GetDiskFreeSpaceExA(letter + ":", nullptr, &total, nullptr)) {
        // Read straight after the failed call, before another request to the device can change the
        // last error.
        row.problem = DiskErrorText(device.LastError());
      }
    }
    listing.volumes.push_back(std::move(row));
  }
  for (const disk::DriveEntry& entry : device.table().disks()) {
    listing.disks.push_back({entry.diskNumber, entry.path, entry.sizeBytes, entry.image});
  }
  return listing;
}

std::string HumanBytes(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // Divides until the value is below 1024 or the units run out: 1536 takes one step and gives "1.5
  // KiB". The largest 64-bit value stops at the last unit as "16.0 EiB", which the bound on `unit`
  // keeps inside the array.
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string DriveListingText(const DriveListing& listing) {
  std::string out = "Volumes\n";
  if (listing.volumes.empty()) {
    out += "  (none)\n";
  } else {
    // The headings are the first row, so they count towards the column widths like any other cell.
    std::vector<std::vector<std::string>> rows{
        {"Drive", "Sectors", "Size", "PhysicalDrive", "Partition", "Device"}};
    for (const VolumeRow& v : listing.volumes) {
      rows.push_back({std::string(1, v.letter) + ":", std::to_string(v.sectors),
                      SizeText(v.sizeBytes), std::to_string(v.diskNumber),
                      v.partitionOrdinal > 0 ? std::to_string(v.partitionOrdinal) : "whole",
                      v.path + (v.image ? " (image)" : "")});
    }
    out += Table(rows);
  }
  out += "\nPhysical drives\n";
  if (listing.disks.empty()) {
    out += "  (none)\n";
  } else {
    std::vector<std::vector<std::string>> rows{{"Name", "Size", "Device"}};
    for (const DiskRow& d : listing.disks) {
      rows.push_back({"PhysicalDrive" + std::to_string(d.number), SizeText(d.sizeBytes),
                      d.path + (d.image ? " (image)" : "")});
    }
    out += Table(rows);
  }
  return out;
}

// Sizes appear both as exact byte counts for programs and as rounded text for people.
nlohmann::json DriveListingJson(const DriveListing& listing) {
  nlohmann::json volumes = nlohmann::json::array();
  for (const VolumeRow& v : listing.volumes) {
    nlohmann::json row{{"letter", std::string(1, v.letter)},
                       {"path", v.path},
                       {"sizeBytes", v.sizeBytes},
                       {"size", HumanBytes(v.sizeBytes)},
                       {"physicalDrive", v.diskNumber},
                       {"partitionOrdinal", v.partitionOrdinal},
                       {"image", v.image},
                       {"sectors", v.sectors}};
    // The key is present only when there is a problem, so readers test for it rather than for an
    // empty string.
    if (!v.problem.empty()) row["error"] = v.problem;
    volumes.push_back(std::move(row));
  }
  nlohmann::json disks = nlohmann::json::array();
  for (const DiskRow& d : listing.disks) {
    disks.push_back({{"name", "PhysicalDrive" + std::to_string(d.number)},
                     {"number", d.number},
                     {"path", d.path},
                     {"sizeBytes", d.sizeBytes},
                     {"size", HumanBytes(d.sizeBytes)},
                     {"image", d.image}});
  }
  // A braced list made up only of pairs that start with a string becomes a JSON object, not an
  // array. Both arrays are present even when they are empty.
  return {{"volumes", volumes}, {"physicalDrives", disks}};
}

}  // namespace rozodo::cli
