// scan --deep on volumes whose own drivers fragmented the archives (NTFS through ntfs-3g,
// FAT32 through mtools; tests/fixtures/make_fragmented_volume.py): filled to the last cluster,
// half the small files deleted, archives copied into the holes, half of them deleted and some
// of those overwritten. Every archive whose bytes all survive must come back byte for byte, no
// deep entry may hold the members of two archives (many of them share identical records:
// folder entries, manifests, licences, bundled classes), and the plain scan's entries must
// stand unchanged at the front of the list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/host_shell.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace rozodo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kCannotMakeHere = 77;  // the fixture's status when this machine cannot

bool HasTools(const std::string& tools) {
  return HostShell("for t in " + tools + "; do PATH=$PATH:/usr/sbin:/sbin command -v $t; done " +
                   ">/dev/null 2>&1") == 0;
}

json ReadJson(const fs::path& path) {
  std::ifstream in(path);
  return json::parse(in);
}

// "name (kind, N fragments)" for each listed archive, one a line.
std::string Names(const json& archives) {
  std::ostringstream text;
  for (const json& a : archives)
    text << "\n  " << a.at("name").get<std::string>() << " (" << a.at("kind").get<std::string>()
         << ", " << a.at("fragments") << (a.at("fragments") == 1 ? " fragment)" : " fragments)");
  return text.str();
}

std::string MixedText(const json& mixed) {
  std::ostringstream text;
  for (const json& m : mixed) {
    text << "\n  " << m.at("entry").get<std::string>() << ", " << m.at("records") << " records:";
    for (const json& o : m.at("originals"))
      text << " " << o.at("original").get<std::string>() << " (" << o.at("records") << ")";
    if (m.at("records_in_no_original").get<int>() > 0)
      text << "; " << m.at("records_in_no_original") << " in no original";
  }
  return text.str();
}

class ExactReassembly : public ::testing::TestWithParam<const char*> {};

TEST_P(ExactReassembly, SurvivingArchivesComeBackByteExactAndNoDeepEntryMixesTwo) {
  const std::string volume = GetParam();
  if (volume == "ntfs") {
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root: ntfs-3g mounts the volume from a loop device";
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "needs /dev/fuse for ntfs-3g";
    if (!HasTools("mkntfs ntfs-3g ntfsinfo losetup"))
      GTEST_SKIP() << "needs mkntfs, ntfs-3g, ntfsinfo and losetup";
  } else if (!HasTools("mkfs.fat mcopy mdel mmd mdir mshowfat")) {
    GTEST_SKIP() << "needs mkfs.fat and mtools";
  }
  if (!HasTools("python3 zip")) GTEST_SKIP() << "needs python3 and zip";

  TempDir dir;
  const std::string source = ROZODO_SOURCE_DIR;
  int status = -1;
  const std::string made =
      HostShellOutput("cd " + Quoted(dir.path()) + " && python3 '" + source +
                          "/tests/fixtures/make_fragmented_volume.py' --fs " + volume +
                          " --image vol.img --manifest manifest.json --originals originals 2>&1",
                      status);
  if (status == kCannotMakeHere) GTEST_SKIP() << made;
  ASSERT_EQ(status, 0) << made;
  const json manifest = ReadJson(dir.path() / "manifest.json");

  // The volume holds what this test is about: archives cut into fragments that still survive
  // whole, and deleted ones overwritten.
  int fragmented = 0;
  int overwritten = 0;
  for (const json& a : manifest.at("archives")) {
    fragmented += a.at("surviving").get<bool>() && a.at("fragments").get<int>() >= 2;
    overwritten += !a.at("surviving").get<bool>();
  }
  ASSERT_GE(fragmented, 5) << made;
  ASSERT_GE(overwritten, 1) << made;

  const fs::path image = dir.path() / "vol.img";
  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  const CliRun deepRun =
      RunCli("scan -q --deep --json --save " + Quoted(out) + " " + Quoted(image), dir);
  ASSERT_EQ(deepRun.status, 0) << deepRun.err;
  const json deep = json::parse(deepRun.out);
  const CliRun plainRun = RunCli("scan -q --json " + Quoted(image), dir);
  ASSERT_EQ(plainRun.status, 0) << plainRun.err;
  const json plain = json::parse(plainRun.out);

  // The plain scan's entries, unchanged, at the front of the deep run's list.
  const json& plainEntries = plain.at("entries");
  const json& deepEntries = deep.at("entries");
  ASSERT_GE(deepEntries.size(), plainEntries.size());
  for (std::size_t i = 0; i < plainEntries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(deepEntries[i].at("display_name"), plainEntries[i].at("display_name"));
    EXPECT_EQ(deepEntries[i].at("start_sector"), plainEntries[i].at("start_sector"));
    EXPECT_EQ(deepEntries[i].at("sector_count"), plainEntries[i].at("sector_count"));
    EXPECT_EQ(deepEntries[i].at("source"), "scan");
  }

  std::ofstream(dir.path() / "deep.json") << deepRun.out;
  const std::string checked = HostShellOutput(
      "python3 '" + source + "/tests/support/reassembly_check.py' " +
          Quoted(dir.path() / "manifest.json") + " " + Quoted(dir.path() / "originals") + " " +
          Quoted(dir.path() / "deep.json") + " --cwd " + Quoted(dir.path()),
      status);
  ASSERT_EQ(status, 0) << checked;
  const json report = json::parse(checked);

  // Every surviving archive within the deep pass's reach (each member's record in at most two
  // fragments, or three where its data are deflated; the directory in at most two) comes back
  // byte for byte; the others are told.
  ASSERT_GE(report.at("within_reach_fragmented").get<int>(), 5) << made;
  EXPECT_EQ(report.at("within_reach_not_exact").size(), 0u)
      << report.at("within_reach_not_exact").size() << " of " << report.at("within_reach")
      << " surviving archives within reach are not saved byte for byte by any entry:"
      << Names(report.at("within_reach_not_exact"));
  std::cout << report.at("exact") << " of " << report.at("surviving")
            << " surviving archives came back byte for byte; not:" << Names(report.at("not_exact"))
            << "\n";
  EXPECT_EQ(report.at("mixed").size(), 0u)
      << report.at("mixed").size() << " of " << report.at("deep_entries")
      << " deep entries hold members of more than one archive (records per original):"
      << MixedText(report.at("mixed"));
  EXPECT_EQ(report.at("deep_entries_not_opening").size(), 0u)
      << "deep entries zipfile cannot open: " << report.at("deep_entries_not_opening");
  // Once the entries say whether their bytes are the original archive's, they must say it
  // right.
  if (!report.at("exact_field").is_null()) {
    EXPECT_EQ(report.at("exact_field").at("disagreements").size(), 0u)
        << report.at("exact_field").at("disagreements");
  }
}

INSTANTIATE_TEST_SUITE_P(DriversVolumes, ExactReassembly, ::testing::Values("ntfs", "fat32"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace rozodo::testing
