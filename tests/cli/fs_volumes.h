#pragma once
// What the scan --fs tests share: volumes made by the file systems' own tools (run in the build
// machine's shell, under Wine too), the archives put on them, and the paths the entries carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fs/file_system.h"
#include "support/host_shell.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace rozodo::testing {

// Whether this build reads file systems at all (a build without The Sleuth Kit does not).
inline bool ReadsFileSystems() { return rozodo::fs::FileSystemLibraryVersion().has_value(); }

inline bool HasTools(const std::string& tools) {
  return HostShell("for t in " + tools + "; do PATH=$PATH:/usr/sbin:/sbin command -v $t; done " +
                   ">/dev/null 2>&1") == 0;
}

// Two archives of random data in `dir`: live.zip by zip, and py.zip by Python's zipfile.
inline void MakeArchives(const TempDir& dir) {
  const std::string d = Quoted(dir.path());
  ASSERT_EQ(HostShell("cd " + d + " && head -c 20000 /dev/urandom > r.bin && zip -q live.zip " +
                      "r.bin && python3 -c \"import zipfile,os\n" +
                      "with zipfile.ZipFile('py.zip','w') as z: z.writestr('a.bin', " +
                      "os.urandom(15000))\""),
            0);
}

inline nlohmann::json ScanJsonOf(const TempDir& dir, const std::string& options,
                                 const std::filesystem::path& image) {
  const CliRun run = RunCli("scan -q --json " + options + " " + Quoted(image), dir);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json::object();
}

// The paths the entries carry, "-" for an entry without one; "!" marks a deleted file's.
inline std::vector<std::string> EntryPaths(const nlohmann::json& doc) {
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

// What --fs and --unallocated name on `image`: the live files' paths and the deleted one's, in
// any order (a driver places files where it likes), and the file-system type.
inline void ExpectNamed(const TempDir& dir, const std::filesystem::path& image,
                        const std::string& type, std::vector<std::string> livePaths,
                        const std::string& deletedPath) {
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

}  // namespace rozodo::testing
