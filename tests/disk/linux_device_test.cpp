/*
 * Checks the Linux device port end to end by reading plain files through it as if they were
 * volumes and physical drives. Most tests write a numbered image to a temporary directory, attach
 * it through a DriveTable, move that table into a LinuxDevice and then call the device directly or
 * through the sector reader. The byte found in a sector tells which sector was really read. The
 * open mode is checked from outside, through the process's own entries in /proc. The last test
 * builds its drives from a fake sysfs tree instead, so that several partitions and disks exist for
 * the geometry queries.
 */
#include "disk/linux_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "disk/geometry.h"
#include "disk/sector_reader.h"
#include "disk/sysfs_drives.h"
#include "support/temp_dir.h"

namespace rozodo::disk {
namespace {

namespace fs = std::filesystem;
using rozodo::testing::TempDir;

// Sector i holds the byte i + 1 throughout.
std::string NumberedSectors(int sectors) {
  std::string bytes;
  // Counting from 1 keeps image data distinct from the zero fill of a short read. This holds up to
  // 255 sectors; the next one would wrap to 0.
  for (int i = 0; i < sectors; ++i) bytes.append(512, static_cast<char>(i + 1));
  return bytes;
}

LinuxDevice DeviceWithImage(const std::string& image) {
  DriveTable table;
  DiskError error;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void. A
  // failed attach is reported here and the test carries on with the table as it is.
  EXPECT_EQ(table.AttachImage(image, error), 'C') << DiskErrorKindName(error.kind);
  return LinuxDevice(std::move(table));
}

// Open flags of this process's descriptors on `path`, from /proc/self/fdinfo.
std::vector<long> OpenFlagsOf(const std::string& path) {
  std::vector<long> flags;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The error code overload returns an empty path for a link that can't be read, which matches
    // nothing. The links hold resolved targets, so callers must pass a canonical path.
    if (fs::read_symlink(fd.path(), ec) != fs::path(path)) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    std::string key;
    while (info >> key) {
      if (key == "flags:") {
        std::string octal;
        info >> octal;
        // The kernel prints the flags in octal, hence base 8.
        flags.push_back(std::stol(octal, nullptr, 8));
      }
    }
  }
  return flags;
}

TEST(LinuxDevice, ReadsSectorsOfAnImageAsVolumeAndAsPhysicalDrive) {
  TempDir dir;
  const std::string image = dir.Write("disk.img", NumberedSectors(8)).string();
  LinuxDevice device = DeviceWithImage(image);

  // 1024 bytes from sector 2 cover sectors 2 and 3, so the first byte is 3 and the last is 4. The
  // lower-case letter must reach the same volume.
  const SectorRead volume = ReadVolumeSectorsReported(device, "c", 2, 1024);
  EXPECT_EQ(volume.outcome, ReadOutcome::kOk);
  ASSERT_EQ(volume.bytes.size(), 1024u);
  EXPECT_EQ(volume.bytes[0], 3);
  EXPECT_EQ(volume.bytes[1023], 4);

  const SectorRead disk = ReadDiskSectorsReported(device, 0, 7, 512);
  EXPECT_EQ(disk.outcome, ReadOutcome::kOk);
  EXPECT_EQ(disk.bytes, core::ByteBuffer(512, 8));
}

TEST(LinuxDevice, ReadsPastTheEndShortAndZeroFilled) {
  TempDir dir;
  const std::string image = dir.Write("disk.img", NumberedSectors(8)).string();
  LinuxDevice device = DeviceWithImage(image);

  // Sector 6 starts at byte 3072 of a 4096-byte image, so 1024 bytes are real. Byte 1023 is the
  // end of sector 7, value 8, and everything from 1024 on is zero fill at the full requested size.
  const SectorRead tail = ReadVolumeSectorsReported(device, "C", 6, 8192);
  EXPECT_EQ(tail.outcome, ReadOutcome::kShortRead);
  ASSERT_EQ(tail.bytes.size(), 8192u);
  EXPECT_EQ(tail.bytes[1023], 8);
  EXPECT_EQ(tail.bytes[1024], 0);
  EXPECT_EQ(tail.bytes[8191], 0);

  // A start wholly past the end still counts as a short read, not a failure.
  const SectorRead beyond = ReadVolumeSectorsReported(device, "C", 100, 512);
  EXPECT_EQ(beyond.outcome, ReadOutcome::kShortRead);
  EXPECT_EQ(beyond.bytes, core::ByteBuffer(512, 0));
}

TEST(LinuxDevice, RefusesAReadOffASectorBoundary) {
  TempDir dir;
  const std::string image = dir.Write("disk.img", NumberedSectors(4)).string();
  LinuxDevice device = DeviceWithImage(image);
  const DeviceHandle handle = device.CreateFileA("\\\\.\\C:", kGenericRead, 3, kOpenExisting, 0);
  ASSERT_NE(handle, kInvalidHandleValue);
  std::int32_t high = 0;
  // Positioning off a boundary succeeds; it is the read that is refused. Presetting the count to
  // 99 proves that the failed read sets it to 0.
  EXPECT_EQ(device.SetFilePointer(handle, 100, &high, kFileBegin), 100u);
  core::ByteBuffer buffer(512, 0xEE);
  std::uint32_t got = 99;
  EXPECT_FALSE(device.ReadFile(handle, buffer.data(), 512, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(device.LastError().kind, DiskErrorKind::kMisaligned);
  EXPECT_EQ(device.LastError().position, 100u);
  EXPECT_TRUE(device.CloseHandle(handle));
  // A handle already closed is no longer known, so a second close reports failure.
  EXPECT_FALSE(device.CloseHandle(handle));

  // A negative start sector is positioned at byte 1 by the reader, so it fails the same way.
  const SectorRead negative = ReadVolumeSectorsReported(device, "C", -1, 512);
  EXPECT_EQ(negative.outcome, ReadOutcome::kReadFailed);
  EXPECT_EQ(negative.bytes, core::ByteBuffer(512, 0));
}

TEST(LinuxDevice, OpensReadOnlyWhateverAccessIsAsked) {
  TempDir dir;
  const std::string image = dir.Write("disk.img", NumberedSectors(4)).string();
  LinuxDevice device = DeviceWithImage(image);
  const DeviceHandle handle =
      device.CreateFileA("\\\\.\\PHYSICALDRIVE0", kGenericRead | kGenericWrite, 3, kOpenExisting,
                         kFileAttributeNormal);
  ASSERT_NE(handle, kInvalidHandleValue);
  const std::vector<long> flags = OpenFlagsOf(fs::canonical(image).string());
  ASSERT_EQ(flags.size(), 1u);
  // O_RDONLY is 0 on Linux and can't be tested as a bit, so the access mode is masked out and
  // compared.
  EXPECT_EQ(flags[0] & O_ACCMODE, O_RDONLY);
  EXPECT_NE(flags[0] & O_CLOEXEC, 0);
  device.CloseHandle(handle);
  EXPECT_TRUE(OpenFlagsOf(fs::canonical(image).string()).empty());
}

TEST(LinuxDevice, ReadsBeyondFourGibibytesOfASparseImage) {
  TempDir dir;
  const std::string image = (dir.path() / "big.img").string();
  // 5 * 2^32 / 512 + 3 = 41943043, a byte offset that doesn't fit in 32 bits. Were the high part
  // dropped, the read would land on sector 3, a hole full of zeros, and miss the marker.
  const std::int64_t markerSector = (std::int64_t{5} << 32) / 512 + 3;  // past 20 GiB
  {
    const int fd = ::open(image.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Extending by truncation leaves a hole, so the 24 GiB image takes up almost no disk space.
    ASSERT_EQ(::ftruncate(fd, (std::int64_t{6} << 32)), 0);
    const std::string marker(512, 'M');
    ASSERT_EQ(::pwrite(fd, marker.data(), marker.size(), markerSector * 512), 512);
    ::close(fd);
  }
  LinuxDevice device = DeviceWithImage(image);
  EXPECT_EQ(ReadVolumeSectors(device, "C", markerSector, 512), core::ByteBuffer(512, 'M'));
  EXPECT_EQ(ReadVolumeSectors(device, "C", markerSector - 1, 512), core::ByteBuffer(512, 0));

  const DeviceHandle handle = device.CreateFileA("\\\\.\\C:", kGenericRead, 3, kOpenExisting, 0);
  // The marker's offset split in two: high word 5, low word 3 * 512 = 1536. Both halves must come
  // back unchanged.
  std::int32_t high = 5;
  EXPECT_EQ(device.SetFilePointer(handle, 1536, &high, kFileBegin), 1536u);
  EXPECT_EQ(high, 5);
  device.CloseHandle(handle);

  std::uint64_t total = 0;
  EXPECT_TRUE(device.GetDiskFreeSpaceExA("C:", nullptr, &total, nullptr));
  EXPECT_EQ(total, std::uint64_t{6} << 32);
  std::string letter = "C";
  EXPECT_EQ(VolumeSectorCount(device, letter).sectors, (std::int64_t{6} << 32) / 512);
}

TEST(LinuxDevice, TellsWhyAnOpenOrSizeQueryFailed) {
  TempDir dir;
  const std::string image = dir.Write("disk.img", NumberedSectors(2)).string();
  LinuxDevice device = DeviceWithImage(image);
  struct Case {
    std::string path;
    DiskErrorKind kind;
    std::string subject;
  };
  // The subject is the normalised name, so q: is reported as Q:, while a drive number is kept as
  // text, even a negative one. A plain file path is refused for its form.
  const Case cases[] = {
      {"\\\\.\\q:", DiskErrorKind::kNoSuchVolume, "Q:"},
      {"\\\\.\\PhysicalDrive7", DiskErrorKind::kNoSuchDrive, "7"},
      {"\\\\.\\PhysicalDrive-1", DiskErrorKind::kNoSuchDrive, "-1"},
      {"/tmp/disk.img", DiskErrorKind::kNotADevicePath, "/tmp/disk.img"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(device.CreateFileA(c.path, kGenericRead, 3, kOpenExisting, 0), kInvalidHandleValue);
    EXPECT_EQ(device.LastError().kind, c.kind) << c.path;
    EXPECT_EQ(device.LastError().subject, c.subject) << c.path;
  }
  // A nonzero start value shows that a failed query clears the total.
  std::uint64_t total = 77;
  EXPECT_FALSE(device.GetDiskFreeSpaceExA("Q:", nullptr, &total, nullptr));
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(device.LastError().kind, DiskErrorKind::kNoSuchVolume);

  fs::remove(image);  // the image went away after it was attached
  // The image is opened by path on each CreateFileA, so its loss shows up here although attaching
  // it succeeded.
  EXPECT_EQ(device.CreateFileA("\\\\.\\C:", kGenericRead, 3, kOpenExisting, 0),
            kInvalidHandleValue);
  EXPECT_EQ(device.LastError().kind, DiskErrorKind::kNotFound);
  EXPECT_EQ(device.LastError().subject, image);
  total = 77;
  EXPECT_FALSE(device.GetDiskFreeSpaceExA("C:", nullptr, &total, nullptr));
  EXPECT_EQ(total, 0u);
}

// Partitions and a whole disk from a fake sysfs whose device nodes are plain files, so the
// geometry queries run through the Linux device end to end.
TEST(LinuxDevice, AnswersDriveNumbersForGeometry) {
  TempDir dir;
  // Lays out one block device: its size and, for a partition, its number under sys/devices, a
  // relative link in sys/class/block that resolves back to that directory, and a node in dev with
  // as many numbered sectors as the size states.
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
  LinuxDevice device(
      DrivesFromSysfs((dir.path() / "sys/class/block").string(), (dir.path() / "dev").string()));
  // The partitions of sda become C and D on drive 0. The unpartitioned sdb gets a letter of its
  // own, E, on drive 1, and F has no volume.
  EXPECT_EQ(VolumeDiskNumber(device, "C"), 0);
  EXPECT_EQ(VolumeDiskNumber(device, "D"), 0);
  EXPECT_EQ(VolumeDiskNumber(device, "E"), 1);
  EXPECT_EQ(VolumeDiskNumber(device, "F"), -1);
  std::string letter = "d";
  // C and D share drive 0, so D is second; E is alone on drive 1 and therefore first.
  EXPECT_EQ(PartitionOrdinal(device, letter).ordinal, 2);
  EXPECT_EQ(VolumeSectorCount(device, letter).sectors, 6);
  letter = "E";
  EXPECT_EQ(PartitionOrdinal(device, letter).ordinal, 1);
  // Sector 15 is the last of sda's 16 and holds 16. Neither partition node is that long, so the
  // data must come from the whole disk.
  EXPECT_EQ(ReadDiskSectors(device, 0, 15, 512), core::ByteBuffer(512, 16));
}

}  // namespace
}  // namespace rozodo::disk
