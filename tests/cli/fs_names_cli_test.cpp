// scan --save --fs-names on an ext4 volume made by mkfs.ext4 from files with hostile names, the
// kind a crafted disk would carry: separators, a drive colon, a device name, a terminal escape,
// trailing dots, an over-long name, clashes. Every saved file lands in the chosen directory under
// a safe name, nothing there is replaced, an entry that starts inside a file keeps its display
// name, the text listing shows the escape as an escape, and the DFXML report names each file
// object by its path. The volume is made in the build machine's shell, so this runs on Windows
// too, where most of those names could not even be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

#include "fs/file_system.h"
#include "support/host_shell.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace rozodo::testing {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A file of the tree the volume is made from, read in the build machine's shell: Windows cannot
// open a name with a control character in it.
std::string TreeBytes(const TempDir& dir, const std::string& name) {
  int status = -1;
  std::string bytes =
      HostShellOutput("cd " + Quoted(dir.path()) + " && cat 'tree/" + name + "'", status);
  EXPECT_EQ(status, 0) << name;
  return bytes;
}

// A file name as this program's own narrow text (UTF-8), on Windows too.
std::string Utf8Name(const fs::path& path) {
  const std::u8string name = path.filename().u8string();
  return {name.begin(), name.end()};
}

// Each file of tree/ is its own archive by Python's zipfile (4 KB of random data), under the
// name given; container.bin holds one 8 KiB into its data.
constexpr const char* kMakeVolume = R"(python3 - <<'PY'
import os, io, zipfile
def archive():
    b = io.BytesIO()
    with zipfile.ZipFile(b, 'w') as z: z.writestr('r.bin', os.urandom(4000))
    return b.getvalue()
os.makedirs(b'tree/sub')
for name in [b'a\\b.zip', b'a:b.zip', b'C:x.zip', b'CON.zip', b'\x1b[31mred.zip', b'dot.zip. ',
             b'LIVE.ZIP', b'a' * 251 + b'.zip', b'...', 'sub/报告.zip'.encode()]:
    open(b'tree/' + name, 'wb').write(archive())
open(b'tree/container.bin', 'wb').write(os.urandom(8192) + archive())
PY
PATH=$PATH:/usr/sbin:/sbin mkfs.ext4 -q -b 1024 -d tree vol.img 8M >/dev/null)";

TEST(FsNamesCli, SavesUnderSafeFileSystemNamesAndReplacesNothing) {
  if (!rozodo::fs::FileSystemLibraryVersion()) GTEST_SKIP() << "this build reads no file system";
  if (HostShell("PATH=$PATH:/usr/sbin:/sbin command -v mkfs.ext4 >/dev/null") != 0) {
    GTEST_SKIP() << "needs mkfs.ext4";
  }
  TempDir dir;
  ASSERT_EQ(HostShell("cd " + Quoted(dir.path()) + " && " + kMakeVolume), 0);
  const std::string original = TreeBytes(dir, "sub/报告.zip");
  const std::string escaped = TreeBytes(dir, "\x1b[31mred.zip");
  ASSERT_FALSE(original.empty());
  ASSERT_FALSE(escaped.empty());
  // Gone before the directory is, in the build machine's shell too: under Wine, removing a name
  // Windows cannot hold does not end.
  ASSERT_EQ(HostShell("rm -r " + Quoted(dir.path() / "tree")), 0);
  const fs::path image = dir.path() / "vol.img";
  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  { std::ofstream(out / "live.zip") << "the user's own file"; }

  const CliRun run = RunCli("scan -q --json --fs-names --save " + Quoted(out) + " --dfxml " +
                                Quoted(dir.path() / "run.xml") + " " + Quoted(image),
                            dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  ASSERT_EQ(doc.at("entries").size(), 11u);

  std::set<std::string> saved;
  int displayNamed = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = Utf8Name(entry.path());
    if (std::regex_match(name, std::regex(R"(\d{8}-\(\d+KB\)\.ZIP)"))) {
      ++displayNamed;
    } else {
      saved.insert(name);
    }
  }
  const std::set<std::string> expected = {
      "a_b.zip",      "a_b (2).zip", "C_x.zip",      "_CON.zip",
      "_[31mred.zip", "dot.zip",     "LIVE (2).ZIP", std::string(242, 'a') + ".zip",
      "报告.zip",     "live.zip"};
  EXPECT_EQ(saved, expected);
  EXPECT_EQ(displayNamed, 2) << "'...' and the archive inside container.bin keep theirs";
  EXPECT_EQ(Bytes(out / "live.zip"), "the user's own file");

  // Each saved file is its file's archive: it starts with the same bytes.
  EXPECT_EQ(Bytes(out / fs::path(u8"报告.zip")).substr(0, original.size()), original);
  EXPECT_EQ(Bytes(out / "_[31mred.zip").substr(0, escaped.size()), escaped);
  for (const auto& item : doc.at("saved")) EXPECT_FALSE(item.contains("error")) << item;

  // The report names file objects by their paths in the file system, and still gives each its
  // saved file's digest.
  const std::string report = Bytes(dir.path() / "run.xml");
  EXPECT_NE(report.find("<filename>sub/报告.zip</filename>"), std::string::npos);
  EXPECT_NE(report.find("<filename>CON.zip</filename>"), std::string::npos);
  EXPECT_EQ(report.find('\x1b'), std::string::npos);
  std::size_t digests = 0;
  for (std::size_t at = 0; (at = report.find("type=\"sha256\"", at)) != std::string::npos; ++at)
    ++digests;
  EXPECT_EQ(digests, 11u);

  // The table shows the escape, not the terminal's colour.
  const CliRun table = RunCli("scan -q --fs " + Quoted(image), dir);
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
  EXPECT_NE(table.out.find("  /\\x1B[31mred.zip\n"), std::string::npos) << table.out;

  // --fs-names names a save; alone it is refused.
  EXPECT_NE(RunCli("scan -q --fs-names " + Quoted(image), dir).status, 0);
}

}  // namespace
}  // namespace rozodo::testing
