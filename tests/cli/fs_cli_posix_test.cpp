// scan --fs and --unallocated on volumes made by the file systems' own tools (mkfs.fat and
// mtools, mkfs.ext4 and debugfs), with a live archive, one under a Chinese long name and one
// deleted: each entry carries the path and state of the file it starts in, --unallocated drops
// the live ones, and a volume without a file system is told so in one line and listed as
// without --fs.
#include <gtest/gtest.h>

#include <filesystem>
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
