// scan --fs and --unallocated on volumes made by the file systems' own tools without mounting
// them (mkfs.fat and mtools, mkfs.ext4 and debugfs, mkntfs and ntfscp; MBR and GPT disks by
// sfdisk), with a live archive, one under a Chinese long name and one deleted: each entry carries
// the path and state of the file it starts in, on a partitioned disk too, and --unallocated drops
// the live ones; a volume without a file system (or a build that reads none) is told so in one
// line and listed as without --fs. The tools run in the build machine's shell, so these run on
// Windows too; volumes written by drivers through FUSE are in fs_cli_posix_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/fs_volumes.h"
#include "support/host_shell.h"
#include "support/image_files.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace rozodo::testing {
namespace {

namespace fs = std::filesystem;

struct Volume {
  const char* name;
  const char* tools;
  // Made in the test's directory (shell variable D) into vol.img from live.zip and py.zip.
  const char* make;
  std::vector<std::string> livePaths;
  std::string deletedPath;  // "" where the tools cannot delete a file without mounting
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
    // ntfscp writes into the volume without mounting it; nothing deletes that way.
    {"ntfs",
     "mkntfs ntfscp zip python3",
     "truncate -s 16M vol.img && mkntfs -q -F -f -c 4096 vol.img >/dev/null 2>&1 && "
     "ntfscp vol.img live.zip live.zip && ntfscp vol.img py.zip 报告一份很长的文件名.zip",
     {"/live.zip", "/报告一份很长的文件名.zip"},
     ""},
};

TEST(FsCli, EntriesCarryTheirFilesPathsAndUnallocatedKeepsOnlyFreeSpace) {
  if (!ReadsFileSystems()) GTEST_SKIP() << "this build reads no file system";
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
    const bool deletes = !volume.deletedPath.empty();
    std::vector<std::string> expected = volume.livePaths;
    if (deletes) expected.push_back("!" + volume.deletedPath);
    EXPECT_EQ(EntryPaths(named), expected);

    const nlohmann::json free = ScanJsonOf(dir, "--unallocated", image);
    EXPECT_EQ(EntryPaths(free), deletes ? std::vector<std::string>{"!" + volume.deletedPath}
                                        : std::vector<std::string>{});
    EXPECT_TRUE(free.at("fs").at("unallocated_only").get<bool>());

    // The table shows the path beside the entry, the entry's own name unchanged.
    const CliRun table = RunCli("scan -q --fs " + Quoted(image), dir);
    EXPECT_NE(table.out.find("-(20KB).ZIP"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("  /live.zip\n"), std::string::npos) << table.out;
    if (deletes) {
      EXPECT_NE(table.out.find("  " + volume.deletedPath + " (deleted)\n"), std::string::npos)
          << table.out;
    }

    // Without --fs nothing of the file system shows.
    const CliRun plain = RunCli("scan -q --json " + Quoted(image), dir);
    EXPECT_EQ(plain.out.find("\"fs\""), std::string::npos);
    EXPECT_EQ(EntryPaths(nlohmann::json::parse(plain.out)),
              std::vector<std::string>(expected.size(), "-"));
  }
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
  if (!ReadsFileSystems()) GTEST_SKIP() << "this build reads no file system";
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
  if (!ReadsFileSystems()) GTEST_SKIP() << "this build reads no file system";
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

// The entries' own fields, without the run's clock.
nlohmann::json EntriesOf(const nlohmann::json& doc) { return doc.at("entries"); }

// A build without a file-system reader says so the same way, for every volume.
TEST(FsCli, AVolumeWithoutAFileSystemIsToldInOneLineAndListedAsWithout) {
  const bool reads = ReadsFileSystems();
  TempDir dir;
  const fs::path image = MakeSample(dir);
  const nlohmann::json plain = ScanJsonOf(dir, "", image);
  ASSERT_EQ(plain.at("entries").size(), 4u);
  for (const char* options : {"--fs", "--unallocated"}) {
    SCOPED_TRACE(options);
    const nlohmann::json named = ScanJsonOf(dir, options, image);
    EXPECT_EQ(EntriesOf(named), EntriesOf(plain));
    EXPECT_EQ(named.at("fs").at("problem"), reads ? "not_recognised" : "not_in_this_build");
    EXPECT_TRUE(named.at("fs").at("type").is_null());

    const CliRun text = RunCli(std::string("scan -q ") + options + " " + Quoted(image), dir);
    const CliRun reference = RunCli("scan -q " + Quoted(image), dir);
    EXPECT_EQ(text.err, std::string("rozodo-cli: ") +
                            (reads ? "no file system recognised on the volume"
                                   : "file-system information is not in this build") +
                            ": entries are listed without names\n" + reference.err);
    EXPECT_EQ(text.out, reference.out);
  }
}

}  // namespace
}  // namespace rozodo::testing
