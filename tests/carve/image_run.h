#pragma once
// An image file (or a served one) opened the way the command line opens it: attached as a
// volume of the drive table and read through the device port, its sector count from its size,
// with a scripted window.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "carve/context.h"
#include "carve/result_list.h"
#include "disk/drives/table_device.h"
#include "disk/geometry.h"
#include "support/gated_device.h"
#include "support/scripted_window.h"

namespace rozodo::testing {

struct ImageRun {
  core::ScanState state;
  disk::TableDevice device;
  GatedDevice hooked{device};  // lets a test act once a read has returned
  ScriptedWindow window;
  carve::CarveContext context{state, hooked, window};

  explicit ImageRun(const std::filesystem::path& image) : device(Attached(image)) {
    state.DriveLetter = "C";
    state.TotalSectors = disk::VolumeSectorCount(device, state.DriveLetter).sectors;
  }
  static disk::TableDevice Attached(const std::filesystem::path& image) {
    disk::DriveTable table;
    disk::DiskError error;
    EXPECT_EQ(table.AttachImage(image.string(), error), 'C') << error.subject;
    return disk::TableDevice(std::move(table));
  }
  std::vector<carve::ResultEntry> Entries() { return carve::ReadResultEntries(window); }
};

}  // namespace rozodo::testing
