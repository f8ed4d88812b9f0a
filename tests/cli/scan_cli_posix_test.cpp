// Ctrl-C during a scan, sent as a POSIX signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace rozodo::testing {
namespace {

TEST(ScanCommand, CtrlCStopsTheScanAndKeepsWhatWasFound) {
  TempDir dir;
  // A sparse 64 GiB image: far more than can be scanned before the interrupt arrives.
  const auto image = dir.path() / "huge.img";
  { std::ofstream(image, std::ios::binary).put('\0'); }
  std::filesystem::resize_file(image, 64ULL << 30);
  const auto outFile = dir.path() / "out.json";

  // The CLI is started by fork and exec instead of RunCli because the test needs its process id:
  // the signal then goes to the program itself, with no shell in between.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::freopen(outFile.c_str(), "w", stdout);
    // Reached only if exec fails, _exit ends the child without running the exit handlers it copied
    // from the test process.
    std::freopen("/dev/null", "w", stderr);
    ::execl(std::getenv("ROZODO_CLI"), "rozodo-cli", "scan", "--json", image.c_str(), nullptr);
    ::_exit(127);
  }
  ::sleep(2);
  ::kill(pid, SIGINT);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  ASSERT_TRUE(WIFEXITED(raw)) << "the interrupt killed the process instead of stopping the scan";
  ASSERT_EQ(WEXITSTATUS(raw), 0);

  // waitpid has returned, so the output file is complete.
  std::ifstream in(outFile);
  const auto doc = nlohmann::json::parse(in);
  const std::int64_t stopped = doc.at("current_sector");
  EXPECT_GE(stopped, 55555555555LL) << "the scan ran to its end instead of stopping";
  // A stopped scan carries the same label as a finished one; the "stopped" flag tells them apart.
  EXPECT_EQ(doc.at("progress").at("label"), "完成");
  // The image holds nothing but zeros.
  EXPECT_TRUE(doc.at("entries").empty());
  EXPECT_EQ(doc.at("stopped"), true);
  EXPECT_GT(doc.at("elapsed_seconds").get<double>(), 0.0);
}

}  // namespace
}  // namespace rozodo::testing
