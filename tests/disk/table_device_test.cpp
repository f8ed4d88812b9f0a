/*
 * Runs TableDevice over image files in a temporary directory, where one attached image answers
 * both as volume C and as physical drive 0. Some tests go through the sector reader, which opens,
 * positions, reads and closes by itself and turns failures into outcomes and zero fill. Others
 * call the device directly to see returned values, byte counts and LastError, which they check
 * right after the call that failed. Those tests must close their own handles.
 */
#include "disk/drives/table_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "disk/geometry.h"
#include "disk/image_device.h"
#include "disk/sector_reader.h"
#include "support/temp_dir.h"

namespace rozodo::disk {
namespace {

namespace fs = std::filesystem;
using rozodo::testing::TempDir;

TEST(TableDevice, ReadsSectorsOfAnImageAsVolumeAndAsPhysicalDrive) {
  TempDir dir;
  const std::string image = dir.Write("disk.img", NumberedSectors(8)).string();
  TableDevice device = DeviceWithImage(image);

  // The lower-case letter must find volume C. Sectors hold their number plus one, so sectors 2 and
  // 3 read as 3 and 4.
  const SectorRead volume = ReadVolumeSectorsReported(device, "c", 2, 1024);
  EXPECT_EQ(volume.outcome, ReadOutcome::kOk);
  ASSERT_EQ(volume.bytes.size(), 1024u);
  EXPECT_EQ(volume.bytes[0], 3);
  EXPECT_EQ(volume.bytes[1023], 4);

  const SectorRead disk = ReadDiskSectorsReported(device, 0, 7, 512);
  EXPECT_EQ(disk.outcome, ReadOutcome::kOk);
  EXPECT_EQ(disk.bytes, core::ByteBuffer(512, 8));
}

TEST(TableDevice, ReadsPastTheEndShortAndZeroFilled) {
  TempDir dir;
  const std::string image = dir.Write("disk.img", NumberedSectors(8)).string();
  TableDevice device = DeviceWithImage(image);

  const SectorRead tail = ReadVolumeSectorsReported(device, "C", 6, 8192);
  EXPECT_EQ(tail.outcome, ReadOutcome::kShortRead);
  ASSERT_EQ(tail.bytes.size(), 8192u);
  EXPECT_EQ(tail.bytes[1023], 8);
  EXPECT_EQ(tail.bytes[1024], 0);
  EXPECT_EQ(tail.bytes[8191], 0);

  // A start wholly past the end is still a short read, with no bytes delivered, and not a failed
  // one.
  const SectorRead beyond = ReadVolumeSectorsReported(device, "C", 100, 512);
  EXPECT_EQ(beyond.outcome, ReadOutcome::kShortRead);
  EXPECT_EQ(beyond.bytes, core::ByteBuffer(512, 0));
}

TEST(TableDevice, RefusesAReadOffASectorBoundary) {
  TempDir dir;
  const std::string image = dir.Write("disk.img", NumberedSectors(4)).string();
  TableDevice device = DeviceWithImage(image);
  const DeviceHandle handle = device.CreateFileA("\\\\.\\C:", kGenericRead, 3, kOpenExisting, 0);
  ASSERT_NE(handle, kInvalidHandleValue);
  std::int32_t high = 0;
  // Positioning accepts any byte; the sector rule is applied only when ReadFile is called, so the
  // error appears there and carries the position 100.
  EXPECT_EQ(device.SetFilePointer(handle, 100, &high, kFileBegin), 100u);
  core::ByteBuffer buffer(512, 0xEE);
  // Starts at a value no read here could give, to show that a failed read sets the count to 0.
  std::uint32_t got = 99;
  EXPECT_FALSE(device.ReadFile(handle, buffer.data(), 512, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(device.LastError().kind, DiskErrorKind::kMisaligned);
  EXPECT_EQ(device.LastError().position, 100u);
  EXPECT_TRUE(device.CloseHandle(handle));
  // The first close ends the handle's life, so a second one is refused.
  EXPECT_FALSE(device.CloseHandle(handle));

  // A negative start sector is positioned at byte 1 by the reader, so it fails the same way.
  const SectorRead negative = ReadVolumeSectorsReported(device, "C", -1, 512);
  EXPECT_EQ(negative.outcome, ReadOutcome::kReadFailed);
  EXPECT_EQ(negative.bytes, core::ByteBuffer(512, 0));
}

TEST(TableDevice, ReadsBeyondFourGibibytesOfASparseImage) {
  TempDir dir;
  const std::string image = (dir.path() / "big.img").string();
  // Just past 4 GiB, so the position's high half is 1. The file is made by writing its last
  // sector beyond the end, never by setting its size: MinGW's ftruncate64 (behind resize_file)
  // refuses any size above the disk's free space, sparse or not, while a write past the end
  // leaves a hole where the file system can keep one and needs no more room than the sector.
  const std::int64_t markerSector = (std::int64_t{1} << 32) / 512 + 3;
  // The marker sector is 8388611 and starts at 2^32 + 1536, which makes the file 2^32 + 2048 bytes
  // long.
  const std::int64_t imageBytes = (markerSector + 1) * 512;
  {
    // The inner scope closes the stream, which flushes the marker to disk before the size is
    // checked and the image is attached.
    std::ofstream out(image, std::ios::binary);
    out.seekp(markerSector * 512);
    const std::string marker(512, 'M');
    out.write(marker.data(), static_cast<std::streamsize>(marker.size()));
    ASSERT_TRUE(out.good());
  }
  ASSERT_EQ(fs::file_size(image), static_cast<std::uintmax_t>(imageBytes));
  TableDevice device = DeviceWithImage(image);
  EXPECT_EQ(ReadVolumeSectors(device, "C", markerSector, 512), core::ByteBuffer(512, 'M'));
  // The sector before the marker lies in the hole, which reads as zeros.
  EXPECT_EQ(ReadVolumeSectors(device, "C", markerSector - 1, 512), core::ByteBuffer(512, 0));

  const DeviceHandle handle = device.CreateFileA("\\\\.\\C:", kGenericRead, 3, kOpenExisting, 0);
  // The high half goes in and comes back through the same variable. If it were dropped, the read
  // would land on byte 1536, inside the hole, and give zeros instead of the marker.
  std::int32_t high = 1;
  EXPECT_EQ(device.SetFilePointer(handle, 1536, &high, kFileBegin), 1536u);
  EXPECT_EQ(high, 1);
  core::ByteBuffer buffer(512, 0);
  std::uint32_t got = 0;
  EXPECT_TRUE(device.ReadFile(handle, buffer.data(), 512, &got));
  EXPECT_EQ(got, 512u);
  EXPECT_EQ(buffer, core::ByteBuffer(512, 'M'));
  device.CloseHandle(handle);

  std::uint64_t total = 0;
  EXPECT_TRUE(device.GetDiskFreeSpaceExA("C:", nullptr, &total, nullptr));
  EXPECT_EQ(total, static_cast<std::uint64_t>(imageBytes));
  std::string letter = "C";
  EXPECT_EQ(VolumeSectorCount(device, letter).sectors, markerSector + 1);
}

TEST(TableDevice, TellsWhyAnOpenOrSizeQueryFailed) {
  TempDir dir;
  const std::string image = dir.Write("disk.img", NumberedSectors(2)).string();
  TableDevice device = DeviceWithImage(image);
  struct Case {
    std::string path;
    DiskErrorKind kind;
    std::string subject;
  };
  // The subject names what was looked for: the letter in upper case with its colon, the drive
  // number as text, or the whole path when it has no device form.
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
  // The 77 shows that a failed query overwrites the total with 0 instead of leaving it.
  std::uint64_t total = 77;
  EXPECT_FALSE(device.GetDiskFreeSpaceExA("Q:", nullptr, &total, nullptr));
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(device.LastError().kind, DiskErrorKind::kNoSuchVolume);

  // Volume C is still in the table, so the lookup succeeds and opening the file is what fails. The
  // error therefore names the image's own path, not the device path.
  fs::remove(image);  // the image went away after it was attached
  EXPECT_EQ(device.CreateFileA("\\\\.\\C:", kGenericRead, 3, kOpenExisting, 0),
            kInvalidHandleValue);
  EXPECT_EQ(device.LastError().kind, DiskErrorKind::kNotFound);
  EXPECT_EQ(device.LastError().subject, image);
  total = 77;
  // The size query fails as well, rather than answering with the size the image had when attached.
  EXPECT_FALSE(device.GetDiskFreeSpaceExA("C:", nullptr, &total, nullptr));
  EXPECT_EQ(total, 0u);
}

}  // namespace
}  // namespace rozodo::disk
