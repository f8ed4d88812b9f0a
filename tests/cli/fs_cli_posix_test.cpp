// scan --fs on volumes written by the file systems' own drivers through FUSE (NTFS by ntfs-3g,
// exFAT by exfat-fuse), served from loop devices, so these need root and run on Linux only: each
// entry carries the path and state of the file it starts in, --unallocated keeps the deleted
// one, and a deleted archive that NTFS had laid in fragments comes back through its record.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/fs_volumes.h"
#include "support/host_shell.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace rozodo::testing {
namespace {

namespace fs = std::filesystem;

// Volumes written by the file systems' own drivers through FUSE. They are served from a loop
// device: mount.exfat-fuse run as root mounts only a block device, and on one (fuseblk) umount
// waits for the driver to write everything back, so the image is whole when it is scanned.
struct DriverVolume {
  const char* type;
  const char* tools;
  const char* mkfs;   // makes a file system on vol.img
  const char* mount;  // mounts device $L on folder m
};

const DriverVolume kDriverVolumes[] = {
    {"ntfs", "mkntfs ntfs-3g", "mkntfs -q -F -f -c 4096 vol.img >/dev/null 2>&1", "ntfs-3g $L m"},
    {"exfat", "mkfs.exfat mount.exfat-fuse", "mkfs.exfat vol.img >/dev/null",
     "mount.exfat-fuse $L m >/dev/null"},
};

// A loop device over an image file, detached when it goes.
class LoopDevice {
 public:
  explicit LoopDevice(const fs::path& image) {
    int status = -1;
    const std::string out = HostShellOutput(
        "PATH=$PATH:/usr/sbin:/sbin losetup -f --show " + Quoted(image) + " 2>&1", status);
    if (status == 0 && out.rfind("/dev/", 0) == 0) {
      device_ = out.substr(0, out.find('\n'));
    } else {
      error_ = out.empty() ? "losetup failed" : out;
    }
  }
  ~LoopDevice() {
    if (!device_.empty()) HostShell("PATH=$PATH:/usr/sbin:/sbin losetup -d " + device_);
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& device() const { return device_; }
  const std::string& error() const { return error_; }

 private:
  std::string device_;
  std::string error_;
};

TEST(FsCli, NtfsAndExfatWrittenByTheirDriversNameTheirFiles) {
  if (!ReadsFileSystems()) GTEST_SKIP() << "this build reads no file system";
  for (const DriverVolume& volume : kDriverVolumes) {
    SCOPED_TRACE(volume.type);
    if (!HasTools(std::string(volume.tools) + " losetup zip python3")) {
      std::cout << "skipped " << volume.type << ": needs " << volume.tools << " and losetup\n";
      continue;
    }
    TempDir dir;
    MakeArchives(dir);
    const std::string cd = "cd " + Quoted(dir.path()) + " && PATH=$PATH:/usr/sbin:/sbin && ";
    ASSERT_EQ(HostShell(cd + "truncate -s 16M vol.img && " + volume.mkfs + " && mkdir m"), 0);
    const fs::path image = dir.path() / "vol.img";
    {
      const LoopDevice loop(image);
      if (loop.device().empty())
        GTEST_SKIP() << "cannot attach a loop device here (" << loop.error()
                     << "); this test needs root, losetup and /dev/fuse";
      const std::string onLoop = cd + "L=" + loop.device() + " && ";
      int status = -1;
      const std::string mountOut = HostShellOutput(onLoop + volume.mount + " 2>&1", status);
      if (status != 0)
        GTEST_SKIP() << "cannot mount " << volume.type << " through FUSE here (" << mountOut
                     << "); this test needs root and /dev/fuse";
      const int written = HostShell(
          cd +
          "cp live.zip m/live.zip && mkdir m/文档 && "
          "cp py.zip m/文档/报告一份很长的文件名.zip && cp py.zip m/deleted-archive.zip && "
          "sync && rm m/deleted-archive.zip");
      ASSERT_EQ(HostShell(cd + "umount m"), 0);
      ASSERT_EQ(written, 0);
    }
    ExpectNamed(dir, image, volume.type, {"/live.zip", "/文档/报告一份很长的文件名.zip"},
                "/deleted-archive.zip");
  }
}

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A full NTFS volume with every other cluster freed, so ntfs-3g lays an archive of stored random
// data into the holes, then deletes it: carving cannot place its fragments, but its record still
// holds its runs, and through them it comes back byte for byte, named.
TEST(FsCli, ADeletedFragmentedArchiveComesBackThroughItsRecord) {
  if (!ReadsFileSystems()) GTEST_SKIP() << "this build reads no file system";
  if (!HasTools("mkntfs ntfs-3g losetup python3")) GTEST_SKIP() << "needs mkntfs, ntfs-3g, losetup";
  TempDir dir;
  const std::string cd = "cd " + Quoted(dir.path()) + " && PATH=$PATH:/usr/sbin:/sbin && ";
  ASSERT_EQ(HostShell(cd +
                      "truncate -s 16M vol.img && mkntfs -q -F -f -c 4096 vol.img "
                      ">/dev/null 2>&1 && mkdir m && python3 -c \"import zipfile,os\n" +
                      "with zipfile.ZipFile('frag.zip','w') as z:\n" +
                      " z.writestr('a.bin', os.urandom(40000)); z.writestr('b.bin', " +
                      "os.urandom(30000))\""),
            0);
  const fs::path image = dir.path() / "vol.img";
  {
    const LoopDevice loop(image);
    if (loop.device().empty()) GTEST_SKIP() << "cannot attach a loop device: " << loop.error();
    int status = -1;
    const std::string mounted =
        HostShellOutput(cd + "ntfs-3g " + loop.device() + " m 2>&1", status);
    if (status != 0) GTEST_SKIP() << "cannot mount NTFS through FUSE here: " << mounted;
    const int written = HostShell(
        cd +
        "mkdir m/fill && i=0 && while head -c 4096 /dev/urandom > m/fill/$i 2>/dev/null; do "
        "i=$((i+1)); done; rm -f m/fill/$i && sync && "
        // The first thousand files lie one after another: freeing every other one leaves
        // single-cluster holes and no run long enough for the archive.
        "for k in $(seq 0 2 1000); do rm -f m/fill/$k; done && sync && "
        "cp frag.zip m/frag.zip && sync && rm m/frag.zip");
    ASSERT_EQ(HostShell(cd + "umount m"), 0);
    ASSERT_EQ(written, 0);
  }
  const std::string original = FileBytes(dir.path() / "frag.zip");

  const nlohmann::json doc = ScanJsonOf(dir, "--fs", image);
  nlohmann::json recovered;
  for (const auto& entry : doc.at("entries")) {
    if (entry.value("source", "") == "fs") {
      ASSERT_TRUE(recovered.is_null()) << "one entry for the one deleted archive";
      recovered = entry;
    }
  }
  ASSERT_FALSE(recovered.is_null()) << doc.dump(1);
  EXPECT_EQ(recovered.at("fs").at("path"), "/frag.zip");
  EXPECT_TRUE(recovered.at("fs").at("deleted").get<bool>());
  ASSERT_GE(recovered.at("fragments").size(), 2u) << "the volume did not fragment the archive";
  // Numbered on after every other entry.
  EXPECT_EQ(recovered, doc.at("entries").back());

  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  ASSERT_EQ(
      RunCli("scan -q --fs --fs-names --save " + Quoted(out) + " " + Quoted(image), dir).status, 0);
  EXPECT_EQ(FileBytes(out / "frag.zip"), original) << "byte for byte";
  // The entry carved where the archive starts holds other bytes, and keeps its display name.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(doc.at("entries").size()));

  // Without --fs nothing of it shows.
  const nlohmann::json plain = ScanJsonOf(dir, "", image);
  for (const auto& entry : plain.at("entries")) EXPECT_NE(entry.value("source", ""), "fs");
}

}  // namespace
}  // namespace rozodo::testing
