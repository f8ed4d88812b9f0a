#pragma once
// Disk images for the device port's tests: numbered sectors, attached as drive C.
#include <gtest/gtest.h>

#include <string>

#include "disk/drives/drive_table.h"
#include "disk/drives/table_device.h"

namespace rozodo::disk {

// Sector i holds the byte i + 1 throughout.
inline std::string NumberedSectors(int sectors) {
  std::string bytes;
  for (int i = 0; i < sectors; ++i) bytes.append(512, static_cast<char>(i + 1));
  return bytes;
}

inline TableDevice DeviceWithImage(const std::string& image) {
  DriveTable table;
  DiskError error;
  EXPECT_EQ(table.AttachImage(image, error), 'C') << DiskErrorKindName(error.kind);
  return TableDevice(std::move(table));
}

}  // namespace rozodo::disk
