// What only Windows shows of the device port: the access its handles have, the machine's own
// drive letters, and failures with the system's codes. Under Wine the drive letters are the
// prefix's (C:, and Z: for the Linux root).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "convert/wide_text.h"
#include "disk/drives/machine_drives.h"
#include "disk/drives/table_device.h"
#include "disk/image_device.h"
#include "disk/sector_reader.h"
#include "support/temp_dir.h"

namespace rozodo::disk {
namespace {

using rozodo::testing::TempDir;

// Whether another handle that lets others only read can open `path` now: Windows refuses it
// while any handle on the file has write access.
bool NobodyWrites(const std::string& path) {
  HANDLE probe = ::CreateFileW(convert::WideOfUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(probe);
  return true;
}

TEST(TableDeviceWindows, OpensReadOnlyWhateverAccessIsAsked) {
  TempDir dir;
  const std::string image = dir.Write("disk.img", NumberedSectors(4)).string();
  TableDevice device = DeviceWithImage(image);
  const DeviceHandle handle =
      device.CreateFileA("\\\\.\\PHYSICALDRIVE0", kGenericRead | kGenericWrite, 3, kOpenExisting,
                         kFileAttributeNormal);
  ASSERT_NE(handle, kInvalidHandleValue);
  EXPECT_TRUE(NobodyWrites(image));

  // The probe itself: a handle with write access does keep it out.
  HANDLE writer = ::CreateFileW(convert::WideOfUtf8(image).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(NobodyWrites(image));
  ::CloseHandle(writer);
  device.CloseHandle(handle);
}

TEST(TableDeviceWindows, TellsFailuresWithTheSystemsCodes) {
  TempDir dir;
  DriveTable table;
  DiskError error;
  EXPECT_FALSE(table.AttachImage((dir.path() / "missing.img").string(), error));
  EXPECT_EQ(error.kind, DiskErrorKind::kNotFound);
  EXPECT_EQ(error.systemCode, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(error.rawDevice);

  EXPECT_FALSE(table.AttachImage(dir.path().string(), error));
  EXPECT_EQ(error.kind, DiskErrorKind::kNotAnImage);

  // A device path is a raw device: its failures say so, for the advice about rights.
  EXPECT_FALSE(table.AttachImage("\\\\.\\PhysicalDrive99", error));
  EXPECT_TRUE(error.rawDevice);
  EXPECT_NE(error.kind, DiskErrorKind::kNone);
}

TEST(TableDeviceWindows, ListsTheMachinesDriveLettersAsVolumeDevices) {
  const DriveTable table = MachineDrives();
  const DriveEntry* c = table.FindVolume('C');
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->path, "\\\\.\\C:");
  EXPECT_FALSE(c->image);
  EXPECT_GT(c->sizeBytes, 0u);
  for (const DriveEntry& volume : table.volumes()) {
    EXPECT_EQ(volume.path, VolumePath(std::string(1, volume.letter)));
    if (volume.diskNumber >= 0) {
      EXPECT_NE(table.FindDisk(volume.diskNumber), nullptr) << volume.path;
    }
  }
  for (const DriveEntry& disk : table.disks()) {
    EXPECT_EQ(disk.path, PhysicalDrivePath(disk.diskNumber));
  }

  // An image attached beside them takes the first letter no volume has.
  TempDir dir;
  DriveTable withImage = MachineDrives();
  DiskError error;
  const std::optional<char> letter =
      withImage.AttachImage(dir.Write("disk.img", NumberedSectors(2)).string(), error);
  ASSERT_TRUE(letter);
  EXPECT_EQ(table.FindVolume(*letter), nullptr);
  TableDevice device(std::move(withImage));
  EXPECT_EQ(ReadVolumeSectors(device, std::string(1, *letter), 1, 512), core::ByteBuffer(512, 2));
}

}  // namespace
}  // namespace rozodo::disk
