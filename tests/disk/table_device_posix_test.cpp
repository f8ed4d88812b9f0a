// What only Linux shows of the device port: the open flags of its descriptors, and drive
// numbers from a sysfs listing.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk/drives/sysfs_drives.h"
#include "disk/drives/table_device.h"
#include "disk/geometry.h"
#include "disk/image_device.h"
#include "disk/sector_reader.h"
#include "support/temp_dir.h"

namespace rozodo::disk {
namespace {

namespace fs = std::filesystem;
using rozodo::testing::TempDir;

// Open flags of this process's descriptors on `path`, from /proc/self/fdinfo.
std::vector<long> OpenFlagsOf(const std::string& path) {
  std::vector<long> flags;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(fd.path(), ec) != fs::path(path)) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    std::string key;
    while (info >> key) {
      if (key == "flags:") {
        std::string octal;
        info >> octal;
        flags.push_back(std::stol(octal, nullptr, 8));
      }
    }
  }
  return flags;
}

TEST(TableDevice, OpensReadOnlyWhateverAccessIsAsked) {
  TempDir dir;
  const std::string image = dir.Write("disk.img", NumberedSectors(4)).string();
  TableDevice device = DeviceWithImage(image);
  const DeviceHandle handle =
      device.CreateFileA("\\\\.\\PHYSICALDRIVE0", kGenericRead | kGenericWrite, 3, kOpenExisting,
                         kFileAttributeNormal);
  ASSERT_NE(handle, kInvalidHandleValue);
  const std::vector<long> flags = OpenFlagsOf(fs::canonical(image).string());
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0] & O_ACCMODE, O_RDONLY);
  EXPECT_NE(flags[0] & O_CLOEXEC, 0);
  device.CloseHandle(handle);
  EXPECT_TRUE(OpenFlagsOf(fs::canonical(image).string()).empty());
}

// Partitions and a whole disk from a fake sysfs whose device nodes are plain files, so the
// geometry queries run through the Linux device end to end.
TEST(TableDevice, AnswersDriveNumbersForGeometry) {
  TempDir dir;
  auto link = [&](const std::string& name, const fs::path& device, int sectors, int partition) {
    dir.Write("sys" / device / "size", std::to_string(sectors));
    if (partition > 0) dir.Write("sys" / device / "partition", std::to_string(partition));
    fs::create_directories(dir.path() / "sys/class/block");
    fs::create_symlink(fs::path("../../") / device, dir.path() / "sys/class/block" / name);
    dir.Write(fs::path("dev") / name, NumberedSectors(sectors));
  };
  link("sda", "devices/sda", 16, 0);
  link("sda1", "devices/sda/sda1", 4, 1);
  link("sda2", "devices/sda/sda2", 6, 2);
  link("sdb", "devices/sdb", 5, 0);
  TableDevice device(
      DrivesFromSysfs((dir.path() / "sys/class/block").string(), (dir.path() / "dev").string()));
  EXPECT_EQ(VolumeDiskNumber(device, "C"), 0);
  EXPECT_EQ(VolumeDiskNumber(device, "D"), 0);
  EXPECT_EQ(VolumeDiskNumber(device, "E"), 1);
  EXPECT_EQ(VolumeDiskNumber(device, "F"), -1);
  std::string letter = "d";
  EXPECT_EQ(PartitionOrdinal(device, letter).ordinal, 2);
  EXPECT_EQ(VolumeSectorCount(device, letter).sectors, 6);
  letter = "E";
  EXPECT_EQ(PartitionOrdinal(device, letter).ordinal, 1);
  EXPECT_EQ(ReadDiskSectors(device, 0, 15, 512), core::ByteBuffer(512, 16));
}

}  // namespace
}  // namespace rozodo::disk
