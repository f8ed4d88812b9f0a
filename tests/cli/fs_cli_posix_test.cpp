// scan --fs and --unallocated on volumes made by the file systems' own tools (mkfs.fat and
// mtools, mkfs.ext4 and debugfs; NTFS and exFAT written by their FUSE drivers; MBR and GPT disks
// by sfdisk), with a live archive, one under a Chinese long name and one deleted: each entry
// carries the path and state of the file it starts in, on a partitioned disk too, --unallocated
// drops the live ones, and a volume without a file system is told so in one line and listed as
// without --fs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/host_shell.h"
#include "support/image_files.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace rozodo::testing {
namespace {

namespace fs = std::filesystem;

bool HasTools(const std::string& tools) {
  return HostShell("for t in " + tools + "; do PATH=$PATH:/usr/sbin:/sbin command -v $t; done " +
                   ">/dev/null 2>&1") == 0;
}

// Two archives of random data in `dir`: live.zip by zip, and the one by Python's zipfile.
void MakeArchives(const TempDir& dir) {
  const std::string d = Quoted(dir.path());
  ASSERT_EQ(HostShell("cd " + d + " && head -c 20000 /dev/urandom > r.bin && zip -q live.zip " +
                      "r.bin && python3 -c \"import zipfile,os\n" +
                      "with zipfile.ZipFile('py.zip','w') as z: z.writestr('a.bin', " +
                      "os.urandom(15000))\""),
            0);
}

struct Volume {
  const char* name;
  const char* tools;
  // Made in the test's directory (shell variable D) into vol.img from live.zip and py.zip.
  const char* make;
  std::vector<std::string> livePaths;
  std::string deletedPath;
};

const Volume kVolumes[] = {
    {"fat32",
     "mkfs.fat mcopy mdel mmd zip python3",
     "mkfs.fat -F 32 -C vol.img 40000 >/dev/null && mmd -i vol.img ::/文档 && "
     "mcopy -i vol.img live.zip ::/live.zip && "
     "mcopy -i vol.img py.zip ::/文档/报告一份很长的文件名.zip && "
     "mcopy -i vol.img py.zip ::/deleted-archive.zip && mdel -i vol.img ::/deleted-archive.zip",
     {"/live.zip", "/文档/报告一份很长的文件名.zip"},
     "/deleted-archive.zip"},
    // ext4 keeps a deleted file's name and, here, its block map: libtsk places its data.
    {"ext4",
     "mkfs.ext4 debugfs zip python3",
     "mkdir tree && cp live.zip tree/ && cp py.zip tree/x.zip && "
     "mkfs.ext4 -q -b 1024 -d tree vol.img 4M >/dev/null && debugfs -w -R 'rm /x.zip' vol.img "
     ">/dev/null 2>&1",
     {"/live.zip"},
     "/x.zip"},
};

nlohmann::json ScanJsonOf(const TempDir& dir, const std::string& options, const fs::path& image) {
  const CliRun run = RunCli("scan -q --json " + options + " " + Quoted(image), dir);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json::object();
}

// The paths the entries carry, "-" for an entry without one; "!" marks a deleted file's.
std::vector<std::string> EntryPaths(const nlohmann::json& doc) {
  std::vector<std::string> paths;
  for (const auto& entry : doc.at("entries")) {
    if (!entry.contains("fs")) {
      paths.push_back("-");
      continue;
    }
    const auto& file = entry.at("fs");
    EXPECT_TRUE(file.at("modified").is_string());
    paths.push_back((file.at("deleted").get<bool>() ? "!" : "") +
                    file.at("path").get<std::string>());
  }
  return paths;
}

TEST(FsCli, EntriesCarryTheirFilesPathsAndUnallocatedKeepsOnlyFreeSpace) {
  for (const Volume& volume : kVolumes) {
    SCOPED_TRACE(volume.name);
    if (!HasTools(volume.tools)) {
      std::cout << "skipped " << volume.name << ": needs " << volume.tools << "\n";
      continue;
    }
    TempDir dir;
    MakeArchives(dir);
    ASSERT_EQ(
        HostShell("cd " + Quoted(dir.path()) + " && PATH=$PATH:/usr/sbin:/sbin && " + volume.make),
        0);
    const fs::path image = dir.path() / "vol.img";

    const nlohmann::json named = ScanJsonOf(dir, "--fs", image);
    EXPECT_EQ(named.at("fs").at("type"), volume.name);
    EXPECT_FALSE(named.at("fs").contains("problem"));
    std::vector<std::string> expected = volume.livePaths;
    expected.push_back("!" + volume.deletedPath);
    EXPECT_EQ(EntryPaths(named), expected);

    const nlohmann::json free = ScanJsonOf(dir, "--unallocated", image);
    EXPECT_EQ(EntryPaths(free), std::vector<std::string>{"!" + volume.deletedPath});
    EXPECT_TRUE(free.at("fs").at("unallocated_only").get<bool>());

    // The table shows the path beside the entry, the entry's own name unchanged.
    const CliRun table = RunCli("scan -q --fs " + Quoted(image), dir);
    EXPECT_NE(table.out.find("-(20KB).ZIP"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("  /live.zip\n"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("  " + volume.deletedPath + " (deleted)\n"), std::string::npos)
        << table.out;

    // Without --fs nothing of the file system shows.
    const CliRun plain = RunCli("scan -q --json " + Quoted(image), dir);
    EXPECT_EQ(plain.out.find("\"fs\""), std::string::npos);
    EXPECT_EQ(EntryPaths(nlohmann::json::parse(plain.out)),
              std::vector<std::string>(expected.size(), "-"));
  }
}

// What --fs and --unallocated name on `image`: the live files' paths and the deleted one's, in
// any order (a driver places files where it likes), and the file-system type.
void ExpectNamed(const TempDir& dir, const fs::path& image, const std::string& type,
                 std::vector<std::string> livePaths, const std::string& deletedPath) {
  const nlohmann::json named = ScanJsonOf(dir, "--fs", image);
  EXPECT_EQ(named.at("fs").at("type"), type);
  EXPECT_FALSE(named.at("fs").contains("problem")) << named.at("fs");
  std::vector<std::string> paths = EntryPaths(named);
  std::vector<std::string> expected = std::move(livePaths);
  expected.push_back("!" + deletedPath);
  std::sort(paths.begin(), paths.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);

  const nlohmann::json free = ScanJsonOf(dir, "--unallocated", image);
  EXPECT_EQ(EntryPaths(free), std::vector<std::string>{"!" + deletedPath});
}

// A whole disk: a FAT32 partition made in place by mkfs.fat and filled by mtools at its offset,
// then an ext4 one made in place from a folder. Only the table differs.
struct Disk {
  const char* table;
  const char* sfdisk;  // sfdisk's script
};

const Disk kDisks[] = {
    {"mbr", "label: dos\nstart=2048, size=69632, type=c\nstart=71680, size=16384, type=83\n"},
    {"gpt",
     "label: gpt\nstart=2048, size=69632, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
     "start=71680, size=16384, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n"},
};

TEST(FsCli, EveryPartitionsFileSystemNamesTheEntriesOnIt) {
  if (!HasTools("sfdisk mkfs.fat mcopy mdel mmd mkfs.ext4 zip python3"))
    GTEST_SKIP() << "needs sfdisk, mkfs.fat, mtools, mkfs.ext4, zip and python3";
  for (const Disk& disk : kDisks) {
    SCOPED_TRACE(disk.table);
    TempDir dir;
    MakeArchives(dir);
    dir.Write("table.txt", disk.sfdisk);
    // The FAT32 partition at sector 2048 (byte 1048576), the ext4 one at 71680 (36700160).
    ASSERT_EQ(HostShell("cd " + Quoted(dir.path()) +
                        " && PATH=$PATH:/usr/sbin:/sbin && truncate -s 48M disk.img && "
                        "sfdisk -q disk.img < table.txt && "
                        "mkfs.fat -F 32 --offset 2048 disk.img 34816 >/dev/null 2>&1 && "
                        "P=disk.img@@1048576 && mmd -i $P ::/文档 && "
                        "mcopy -i $P live.zip ::/live.zip && "
                        "mcopy -i $P py.zip ::/文档/报告一份很长的文件名.zip && "
                        "mcopy -i $P py.zip ::/deleted-archive.zip && "
                        "mdel -i $P ::/deleted-archive.zip && "
                        "mkdir tree && cp py.zip tree/x.zip && "
                        "mkfs.ext4 -q -b 1024 -E offset=36700160 -d tree disk.img 8M"),
              0);
    const fs::path image = dir.path() / "disk.img";
    ExpectNamed(dir, image, std::string(disk.table) + ": fat32, ext4",
                {"/live.zip", "/文档/报告一份很长的文件名.zip", "/x.zip"}, "/deleted-archive.zip");
    // The names stand beside entries at the disk's own sectors: past the FAT32 partition's end
    // lies the ext4 partition's archive.
    const nlohmann::json named = ScanJsonOf(dir, "--fs", image);
    ASSERT_FALSE(named.at("entries").empty());
    const auto& last = named.at("entries").back();
    EXPECT_GE(last.at("start_sector").get<std::int64_t>(), 71680);
    EXPECT_EQ(last.at("fs").at("path"), "/x.zip");
  }
}

// A table written over by hand, as a damaged or crafted disk may hold: its four entries name
// the one FAT32 partition three times and a partition far past the disk's end. The file system
// is read once (so named once in the type), and the odd entry is passed over.
TEST(FsCli, APartitionNamedTwiceIsReadOnceAndOneOffTheDiskIsPassedOver) {
  if (!HasTools("sfdisk mkfs.fat mcopy zip python3"))
    GTEST_SKIP() << "needs sfdisk, mkfs.fat, mtools, zip and python3";
  TempDir dir;
  MakeArchives(dir);
  dir.Write("table.txt", "label: dos\nstart=2048, type=c\n");
  dir.Write("entries.py", R"(
import struct
with open('disk.img', 'r+b') as f:
    f.seek(446)
    first = f.read(16)
    f.write(first + first)
    f.write(bytes([0, 0, 0, 0, 0x0c, 0, 0, 0]) + struct.pack('<II', 0xFFFFFF00, 0x100))
)");
  ASSERT_EQ(HostShell("cd " + Quoted(dir.path()) +
                      " && PATH=$PATH:/usr/sbin:/sbin && truncate -s 40M disk.img && "
                      "sfdisk -q disk.img < table.txt && "
                      "mkfs.fat -F 32 --offset 2048 disk.img 34816 >/dev/null 2>&1 && "
                      "mcopy -i disk.img@@1048576 live.zip ::/live.zip && "
                      "mcopy -i disk.img@@1048576 py.zip ::/deleted-archive.zip && "
                      "mdel -i disk.img@@1048576 ::/deleted-archive.zip && python3 entries.py"),
            0);
  ExpectNamed(dir, dir.path() / "disk.img", "mbr: fat32", {"/live.zip"}, "/deleted-archive.zip");
}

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

// The entries' own fields, without the run's clock.
nlohmann::json EntriesOf(const nlohmann::json& doc) { return doc.at("entries"); }

TEST(FsCli, AVolumeWithoutAFileSystemIsToldInOneLineAndListedAsWithout) {
  TempDir dir;
  const fs::path image = MakeSample(dir);
  const nlohmann::json plain = ScanJsonOf(dir, "", image);
  ASSERT_EQ(plain.at("entries").size(), 4u);
  for (const char* options : {"--fs", "--unallocated"}) {
    SCOPED_TRACE(options);
    const nlohmann::json named = ScanJsonOf(dir, options, image);
    EXPECT_EQ(EntriesOf(named), EntriesOf(plain));
    EXPECT_EQ(named.at("fs").at("problem"), "not_recognised");
    EXPECT_TRUE(named.at("fs").at("type").is_null());

    const CliRun text = RunCli(std::string("scan -q ") + options + " " + Quoted(image), dir);
    const CliRun reference = RunCli("scan -q " + Quoted(image), dir);
    EXPECT_EQ(text.err,
              "rozodo-cli: no file system recognised on the volume: entries are listed "
              "without names\n" +
                  reference.err);
    EXPECT_EQ(text.out, reference.out);
  }
}

}  // namespace
}  // namespace rozodo::testing
