/*
 * Runs the `drives` command on image files attached with `--attach` and checks its JSON, its text
 * table and its failures. Each test writes its images into its own temporary directory and
 * compares the output with sizes worked out from the bytes written. The JSON test searches for its
 * image among whatever the machine has, while the text test shuts the machine's drives out so that
 * it can compare the whole output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using rozodo::testing::TempDir;

using rozodo::testing::CliRun;
using rozodo::testing::Quoted;
using rozodo::testing::RunCli;

TEST(DrivesCommand, ListsAnAttachedImageAmongTheMachinesDrives) {
  TempDir dir;
  // 5 * 512 + 100 = 2660 bytes: the size reported below counts the last 100 bytes, the sector
  // count of 5 does not.
  const auto image = dir.Write("stick.img", std::string(5 * 512 + 100, '\0'));

  // The machine's own drives may be unreadable here (status 1 then); the image is not.
  const CliRun run = RunCli("drives --json --attach " + Quoted(image), dir);
  ASSERT_TRUE(run.status == 0 || run.status == 1) << run.err;
  const nlohmann::json listing = nlohmann::json::parse(run.out);
  // Points into `listing`, which must stay alive and unchanged while this is used. It remains null
  // if no volume has the image's path, so the assertion has to come before the first dereference.
  const nlohmann::json* volume = nullptr;
  for (const auto& v : listing.at("volumes")) {
    if (v.at("path") == image.string()) volume = &v;
  }
  ASSERT_NE(volume, nullptr) << run.out;
  EXPECT_EQ(volume->at("sizeBytes"), 2660);
  EXPECT_EQ(volume->at("sectors"), 5);
  EXPECT_EQ(volume->at("partitionOrdinal"), 0);
  EXPECT_TRUE(volume->at("image").get<bool>());
  EXPECT_FALSE(volume->contains("error"));
  bool asDrive = false;
  for (const auto& d : listing.at("physicalDrives")) {
    // Path and number must match on the same drive, which ties the volume to its own physical
    // drive entry.
    asDrive |= d.at("path") == image.string() && d.at("number") == volume->at("physicalDrive");
  }
  EXPECT_TRUE(asDrive) << run.out;
}

TEST(DrivesCommand, ListsImagesAloneAsText) {
  TempDir dir;
  const auto first = dir.Write("first.img", std::string(5 * 512 + 100, '\0'));
  const auto second = dir.Write("second.img", std::string(3 * 1024 * 1024, '\0'));
  // An empty directory given as `--sysfs` keeps the machine's block devices out of the listing,
  // which the exact comparison below needs.
  fs::create_directories(dir.path() / "no-block-devices");
  const CliRun run = RunCli("drives --sysfs " + Quoted(dir.path() / "no-block-devices") +
                                " --attach " + Quoted(first) + " --attach " + Quoted(second),
                            dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  // Letters and drive numbers follow the order of the `--attach` options. The second image has
  // 3145728 / 512 = 6144 sectors.
  const std::string expected =
      "Volumes\n"
      "  Drive  Sectors  Size               PhysicalDrive  Partition  Device\n"
      "  C:     5        2660 (2.6 KiB)     0              whole      " +
      first.string() +
      " (image)\n"
      "  D:     6144     3145728 (3.0 MiB)  1              whole      " +
      second.string() +
      " (image)\n"
      "\n"
      "Physical drives\n"
      "  Name            Size               Device\n"
      "  PhysicalDrive0  2660 (2.6 KiB)     " +
      first.string() +
      " (image)\n"
      "  PhysicalDrive1  3145728 (3.0 MiB)  " +
      second.string() + " (image)\n";
  EXPECT_EQ(run.out, expected);
}

TEST(DrivesCommand, FailsClearly) {
  TempDir dir;
  const auto missing = dir.path() / "missing.img";
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"drives --attach " + Quoted(missing), 1, "no such file or device: " + missing.string()},
      {"drives --attach " + Quoted(dir.path()), 1, "not a regular file or block device"},
      {"drives --bogus", 2, "bogus"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.arguments, dir);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << "\n" << run.err;
    // Stdout is checked only for status 1, so the bad option's row leaves it open.
    if (c.status == 1) {
      EXPECT_TRUE(run.out.empty()) << run.out;
    }
  }
}

}  // namespace
