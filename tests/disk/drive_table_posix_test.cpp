/*
 * Checks how the drive table numbers disks, gives letters to volumes, attaches image files and
 * resolves what a user names as a target. A fake sysfs tree in a temporary directory stands in for
 * the kernel's, so the expected table does not depend on the machine. Letters start at C and are
 * given out in table order, so an image attached later takes the one after the last volume.
 * Failures are checked through the error's kind and subject as well as the missing letter.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "disk/drives/drive_table.h"
#include "disk/drives/sysfs_drives.h"
#include "support/temp_dir.h"

namespace rozodo::disk {
namespace {

namespace fs = std::filesystem;
using rozodo::testing::TempDir;

// A sysfs tree in the kernel's layout: devices under devices/, each partition a directory
// inside its disk's directory, and class/block/<name> a symlink to the device directory.
class FakeSysfs {
 public:
  // The size file counts 512-byte sectors and ends in a newline. A whole disk gets no partition
  // file, which is how the tree tells it from a partition.
  void Disk(const std::string& name, std::uint64_t sectors) {
    const fs::path device = fs::path("devices") / name;
    dir_.Write(device / "size", std::to_string(sectors) + "\n");
    Link(name, device);
  }
  // The directory lies inside the disk's own, but the link in class/block is flat beside the
  // disk's link. Which disk a partition belongs to shows only in the link's target.
  void Partition(const std::string& disk, const std::string& name, int number,
                 std::uint64_t sectors) {
    const fs::path device = fs::path("devices") / disk / name;
    dir_.Write(device / "size", std::to_string(sectors) + "\n");
    dir_.Write(device / "partition", std::to_string(number) + "\n");
    Link(name, device);
  }
  std::string ClassBlock() const { return (dir_.path() / "class/block").string(); }

 private:
  void Link(const std::string& name, const fs::path& device) {
    fs::create_directories(dir_.path() / "class/block");
    // A relative target is resolved from the link's own directory, so ../.. climbs out of
    // class/block to the root of the tree.
    fs::create_symlink(fs::path("../..") / device, dir_.path() / "class/block" / name);
  }
  TempDir dir_;
};

struct Volume {
  char letter;
  std::string path;
  // Both numbers are the table's own, not the kernel's. An ordinal of 0 marks a disk that is its
  // own volume.
  std::int32_t disk;
  std::int32_t ordinal;
  std::uint64_t bytes;
};

// The tree holds disks with and without partitions and devices that must be left out: the empty
// loop0, zram0 and ram0. What remains is five disks and nine volumes, lettered C to K.
DriveTable SampleTable(FakeSysfs& sys) {
  // Created out of order on purpose: the table must not depend on directory order.
  sys.Disk("sdb", 2000);
  sys.Partition("sdb", "sdb2", 2, 600);
  sys.Partition("sdb", "sdb1", 1, 800);
  sys.Disk("sda", 5000);
  sys.Partition("sda", "sda1", 1, 1000);
  sys.Partition("sda", "sda2", 2, 2);  // the extended container: no volume
  // Ordinals count the volumes kept, so with sda2 skipped this one is the second on its disk
  // despite its number 5.
  sys.Partition("sda", "sda5", 5, 3000);
  sys.Disk("loop10", 64);
  sys.Disk("loop0", 0);  // not attached
  sys.Disk("loop2", 32);
  sys.Disk("zram0", 8192);
  sys.Disk("ram0", 8192);
  sys.Disk("nvme0n1", 9000);
  // Natural order puts p10 after p2, where plain text order would put it before.
  sys.Partition("nvme0n1", "nvme0n1p10", 10, 100);
  sys.Partition("nvme0n1", "nvme0n1p2", 2, 200);
  sys.Partition("nvme0n1", "nvme0n1p1", 1, 300);
  return DrivesFromSysfs(sys.ClassBlock(), "/devroot");
}

TEST(DriveTable, NumbersDisksAndLettersVolumesInNaturalOrder) {
  FakeSysfs sys;
  const DriveTable table = SampleTable(sys);

  std::vector<std::string> disks;
  for (const DriveEntry& d : table.disks()) {
    disks.push_back(std::to_string(d.diskNumber) + " " + d.path);
  }
  EXPECT_EQ(disks,
            (std::vector<std::string>{"0 /devroot/nvme0n1", "1 /devroot/sda", "2 /devroot/sdb",
                                      "3 /devroot/loop2", "4 /devroot/loop10"}));

  // Loop devices come after the real disks.
  const std::vector<Volume> expected{
      {'C', "/devroot/nvme0n1p1", 0, 1, 300 * 512},  {'D', "/devroot/nvme0n1p2", 0, 2, 200 * 512},
      {'E', "/devroot/nvme0n1p10", 0, 3, 100 * 512}, {'F', "/devroot/sda1", 1, 1, 1000 * 512},
      {'G', "/devroot/sda5", 1, 2, 3000 * 512},      {'H', "/devroot/sdb1", 2, 1, 800 * 512},
      {'I', "/devroot/sdb2", 2, 2, 600 * 512},       {'J', "/devroot/loop2", 3, 0, 32 * 512},
      {'K', "/devroot/loop10", 4, 0, 64 * 512},
  };
  // Must stop the test on a mismatch, as the loop below indexes both lists by the same position.
  ASSERT_EQ(table.volumes().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const DriveEntry& v = table.volumes()[i];
    EXPECT_EQ(v.letter, expected[i].letter) << i;
    EXPECT_EQ(v.path, expected[i].path) << i;
    EXPECT_EQ(v.diskNumber, expected[i].disk) << i;
    EXPECT_EQ(v.partitionOrdinal, expected[i].ordinal) << i;
    EXPECT_EQ(v.sizeBytes, expected[i].bytes) << i;
    EXPECT_EQ(v.wholeDisk, expected[i].ordinal == 0) << i;
  }
  // A disk that is its own volume carries its letter; one with partitions has none.
  EXPECT_EQ(table.FindDisk(3)->letter, 'J');
  // The zero is the character code 0, meaning no letter, not the digit.
  EXPECT_EQ(table.FindDisk(1)->letter, 0);
  // Volumes are found by letter in either case.
  EXPECT_EQ(table.FindVolume('f')->path, "/devroot/sda1");
  EXPECT_EQ(table.FindVolume('Z'), nullptr);
  EXPECT_EQ(table.FindDisk(5), nullptr);
}

TEST(DriveTable, AMissingSysfsGivesAnEmptyTable) {
  const DriveTable table = DrivesFromSysfs("/nonexistent/class/block", "/dev");
  EXPECT_TRUE(table.volumes().empty());
  EXPECT_TRUE(table.disks().empty());
}

// The sample table ends at letter K and disk 4, so the image becomes L on disk 5. Its 3000 bytes
// are no multiple of 512, and the size is kept exact, not rounded to sectors.
TEST(DriveTable, AttachesAnImageAsItsOwnDriveUnderTheNextLetter) {
  FakeSysfs sys;
  DriveTable table = SampleTable(sys);
  TempDir dir;
  const std::string image = dir.Write("disk.img", std::string(3000, 'x')).string();
  DiskError error;
  const std::optional<char> letter = table.AttachImage(image, error);
  ASSERT_TRUE(letter) << DiskErrorKindName(error.kind);
  EXPECT_EQ(*letter, 'L');
  const DriveEntry* volume = table.FindVolume('L');
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->sizeBytes, 3000u);
  EXPECT_EQ(volume->diskNumber, 5);
  EXPECT_TRUE(volume->image && volume->wholeDisk);
  ASSERT_NE(table.FindDisk(5), nullptr);
  EXPECT_EQ(table.FindDisk(5)->path, image);
  // Attaching it again, or naming it as a target, gives the same drive.
  EXPECT_EQ(table.AttachImage(image, error), 'L');
  EXPECT_EQ(table.ResolveTarget(image, error), 'L');
  // Five sample disks and one image: neither repeat added a drive.
  EXPECT_EQ(table.disks().size(), 6u);
}

TEST(DriveTable, AttachingFailsInClearWords) {
  TempDir dir;
  DriveTable table;
  struct Case {
    std::string path;
    DiskErrorKind kind;
  };
  const Case cases[] = {
      {(dir.path() / "missing.img").string(), DiskErrorKind::kNotFound},
      {dir.path().string(), DiskErrorKind::kNotAnImage},
  };
  for (const Case& c : cases) {
    DiskError error;
    // A refused attach must also leave the table without a volume, which is checked after the
    // loop.
    EXPECT_FALSE(table.AttachImage(c.path, error));
    EXPECT_EQ(error.kind, c.kind) << c.path;
    EXPECT_EQ(error.subject, c.path);
  }
  EXPECT_TRUE(table.volumes().empty());
}

TEST(DriveTable, AttachingAnUnreadableImageIsRefusedInClearWords) {
  TempDir dir;
  const std::string image = dir.Write("secret.img", std::string(512, 'x')).string();
  // The child still has to pass through this directory once it is no longer root. Without the
  // execute bits the directory could cause the refusal, and the image's own permissions would go
  // untested.
  fs::permissions(dir.path(),
                  fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::permissions(image, fs::perms::owner_write);  // write-only: nobody may read it
  // Root reads anything, so the attempt runs in a child that has given root up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because a process that has given up root may no longer change it. Exit
    // code 2 means root could not be dropped, 1 that the refusal was not the expected one.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    DriveTable table;
    DiskError error;
    const bool refused = !table.AttachImage(image, error) &&
                         error.kind == DiskErrorKind::kAccessDenied && error.subject == image &&
                         !error.rawDevice && table.volumes().empty();
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code means something only if the child ended normally and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// C to Z allows 24 volumes, and the next attach must fail with its own error kind.
TEST(DriveTable, RunsOutOfLettersAfterZ) {
  TempDir dir;
  DriveTable table;
  DiskError error;
  for (char c = 'C'; c <= 'Z'; ++c) {
    // Each letter needs a file of its own, since attaching the same path again returns the letter
    // it already has.
    const std::string image = dir.Write(std::string(1, c) + ".img", "x").string();
    ASSERT_EQ(table.AttachImage(image, error), c) << DiskErrorKindName(error.kind);
  }
  const std::string extra = dir.Write("extra.img", "x").string();
  EXPECT_FALSE(table.AttachImage(extra, error));
  EXPECT_EQ(error.kind, DiskErrorKind::kNoFreeLetter);
  EXPECT_EQ(error.subject, extra);
}

// A single letter, with or without a colon, names a volume, and an unknown one is reported in
// upper case with a colon. Other targets are paths: a listed device gives its volume's letter, and
// an image file is attached on the spot.
TEST(DriveTable, ResolvesLettersDevicePathsAndFiles) {
  FakeSysfs sys;
  DriveTable table = SampleTable(sys);
  TempDir dir;
  const std::string image = dir.Write("stick.img", std::string(512, 0)).string();
  struct Case {
    std::string target;
    std::optional<char> letter;
    DiskErrorKind error;
    std::string subject;
  };
  const Case cases[] = {
      {"D", 'D', DiskErrorKind::kNone, ""},
      {"d", 'D', DiskErrorKind::kNone, ""},
      {"d:", 'D', DiskErrorKind::kNone, ""},
      {"/devroot/sda5", 'G', DiskErrorKind::kNone, ""},
      {image, 'L', DiskErrorKind::kNone, ""},
      {"Q", std::nullopt, DiskErrorKind::kNoSuchVolume, "Q:"},
      {"q:", std::nullopt, DiskErrorKind::kNoSuchVolume, "Q:"},
      {"/nonexistent/disk.img", std::nullopt, DiskErrorKind::kNotFound, "/nonexistent/disk.img"},
  };
  // The cases share one table, so the image attached as L stays for the later ones. Q is still
  // free then and must fail.
  for (const Case& c : cases) {
    // Fresh for each case, so an error left by an earlier one cannot pass for this one's.
    DiskError error;
    EXPECT_EQ(table.ResolveTarget(c.target, error), c.letter) << c.target;
    EXPECT_EQ(error.kind, c.error) << c.target;
    EXPECT_EQ(error.subject, c.subject) << c.target;
  }
}

}  // namespace
}  // namespace rozodo::disk
