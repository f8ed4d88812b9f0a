// A save that cannot write its files is a failure of the command, not a success with a note.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/image_files.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"
#include "support/tmpfs.h"

namespace rozodo::testing {
namespace {

TEST(ScanCommandFaults, ASaveToAReadOnlyFileSystemFailsAndNamesTheReason) {
  Tmpfs tmpfs("size=4m");
  SKIP_UNLESS_MOUNTED(tmpfs);
  ASSERT_TRUE(tmpfs.MakeReadOnly());
  TempDir dir;
  const auto image = MakeSample(dir);

  const CliRun run =
      RunCli("scan " + Quoted(image) + " --json --save " + Quoted(tmpfs.path()), dir);
  EXPECT_EQ(run.status, 1) << run.err;
  const auto doc = nlohmann::json::parse(run.out);
  ASSERT_FALSE(doc["entries"].empty());
  ASSERT_EQ(doc["saved"].size(), doc["entries"].size());
  for (const auto& saved : doc["saved"]) {
    EXPECT_EQ(saved["bytes"], 0);
    EXPECT_EQ(saved.value("error", std::string()), "cannot create the file: Read-only file system")
        << saved.dump();
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmpfs.path()));
}

}  // namespace
}  // namespace rozodo::testing
