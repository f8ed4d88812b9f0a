// The DFXML report of a scan, read back by Python's xml.etree (tests/cli/check_dfxml.py) and
// checked against the scan's own JSON and the image's bytes; and --version.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "cli/dfxml_check.h"
#include "disk/image/image_source.h"
#include "fs/file_system.h"
#include "support/image_files.h"
#include "support/run_cli.h"
#include "support/saved_files.h"
#include "support/temp_dir.h"

namespace rozodo::testing {
namespace {

namespace fs = std::filesystem;

// What digests saved files: OpenSSL on Linux, the system's own provider on Windows.
#ifdef _WIN32
#define ROZODO_DIGEST_LIBRARY "bcrypt"
#define ROZODO_DIGEST_VERSION "Windows"
#else
#define ROZODO_DIGEST_LIBRARY "OpenSSL"
#define ROZODO_DIGEST_VERSION "3."
#endif

TEST(DfxmlReport, EveryEntryIsAFileObjectWhoseRunsAndDigestsMatchTheImage) {
  TempDir dir;
  const fs::path raw = MakeSample(dir);
  std::vector<std::pair<fs::path, std::string>> targets = {
      {raw, "--library=" ROZODO_DIGEST_LIBRARY}};
  if (disk::EwfLibraryVersion()) {
    fs::create_directories(dir.path() / "ewf");
    targets.emplace_back(Acquire(raw, dir.path() / "ewf/disk", "-c fast"), "--library=libewf");
  }
  for (const auto& [target, libraries] : targets) {
    SCOPED_TRACE(target);
    const fs::path out = dir.path() / "saved";
    fs::remove_all(out);
    fs::create_directory(out);
    const fs::path report = dir.path() / "report.xml";
    const CliRun run = RunCli(
        "scan --json --save " + Quoted(out) + " --dfxml " + Quoted(report) + " " + Quoted(target),
        dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CheckReport(
                  dir, report, run.out, raw, target.string(),
                  {libraries, "--command-word=--dfxml", "--command-word=" + report.string()}, out),
              0);
  }
}

TEST(DfxmlReport, AScanWithoutSavingHasNoDigestsAndOddNamesStayWellFormed) {
  TempDir dir;
  const fs::path sample = MakeSample(dir);
#ifdef _WIN32
  // XML's own characters that a Windows file name may hold, and a non-ASCII letter.
  const std::string name = "r&d 'x' \xC3\xA9.img";
  const std::string shownName = name;
#else
  // XML's own characters, a non-ASCII letter, and a control character XML cannot carry.
  const std::string name = "r&d <\"x\"> \xC3\xA9\x01.img";
  const std::string shownName = "r&d <\"x\"> \xC3\xA9\xEF\xBF\xBD.img";
#endif
  const fs::path odd = dir.path() / fs::path(std::u8string(name.begin(), name.end()));
  fs::rename(sample, odd);
  const fs::path report = dir.path() / "report.xml";
  const CliRun run = RunCli("scan --json --dfxml " + Quoted(report) + " " + Quoted(odd), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path shown = dir.path() / fs::path(std::u8string(shownName.begin(), shownName.end()));
  const std::u8string shownText = shown.u8string();
  EXPECT_EQ(
      CheckReport(dir, report, run.out, odd, std::string(shownText.begin(), shownText.end()), {}),
      0);
  EXPECT_EQ(FileText(report).find("hashdigest"), std::string::npos);
}

TEST(DfxmlReport, AReportThatCannotBeWrittenFailsTheCommand) {
  TempDir dir;
  const fs::path sample = MakeSample(dir);
  const CliRun run = RunCli(
      "scan --dfxml " + Quoted(dir.path() / "no/such/dir/report.xml") + " " + Quoted(sample), dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("DFXML report"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("4 archives found"), std::string::npos) << "the scan is still shown";
}

TEST(VersionOption, NamesTheVersionAndTheLibrariesOfTheBuild) {
  TempDir dir;
  const CliRun run = RunCli("--version", dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "rozodo-cli " ROZODO_PROJECT_VERSION);
  for (const char* library : {"\n  " ROZODO_DIGEST_LIBRARY " " ROZODO_DIGEST_VERSION,
                              "\n  libxml2 2.", "\n  CLI11 ", "\n  nlohmann_json "})
    EXPECT_NE(run.out.find(library), std::string::npos) << library << " in\n" << run.out;
  // libewf's own account of its version, through pkg-config, not through this program.
  if (disk::EwfLibraryVersion()) {
    const fs::path version = dir.path() / "libewf-version";
    ASSERT_EQ(HostShell("pkg-config --modversion libewf > " + Quoted(version)), 0);
    std::string expected = FileText(version);
    expected.pop_back();
    EXPECT_NE(run.out.find("\n  libewf " + expected + ":"), std::string::npos) << run.out;
  } else {
    EXPECT_NE(run.out.find("\n  libewf (not in this build)"), std::string::npos) << run.out;
  }
  // The Sleuth Kit's likewise on Linux; the Windows build's is its own, built from source, of
  // which the build machine's pkg-config knows nothing.
  if (rozodo::fs::FileSystemLibraryVersion()) {
#ifdef _WIN32
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\n  libtsk [0-9]+\\.[0-9]+\\.[0-9]+: ")))
        << run.out;
#else
    const fs::path version = dir.path() / "libtsk-version";
    ASSERT_EQ(HostShell("pkg-config --modversion tsk > " + Quoted(version)), 0);
    std::string expected = FileText(version);
    expected.pop_back();
    EXPECT_NE(run.out.find("\n  libtsk " + expected + ":"), std::string::npos) << run.out;
#endif
  } else {
    EXPECT_NE(run.out.find("\n  libtsk (not in this build)"), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace rozodo::testing
