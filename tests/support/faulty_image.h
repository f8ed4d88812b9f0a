#pragma once
// A disk image served through FUSE by faulty_image_fs (tests/support/faulty_image_fs.c): the
// sectors chosen answer with EIO the way a failing disk does, and reads can be slowed to a rate.
// Mounted on a fresh directory for the object's lifetime and unmounted (fusermount3 -u) when it
// goes. Tests skip with SKIP_UNLESS_FUSE where FUSE cannot be used; benchmarks can use it the
// same way (it needs no test framework).
//
//   FaultyImage::Options options;
//   options.bad = {{200, 200}, {20000, 39999}};   // [first, last] sectors answering EIO
//   options.bytesPerSecond = 30000000;            // about USB 2
//   FaultyImage served(imagePath, options);
//   if (served.mounted()) ... read served.path() ...
//   FaultyImage::Stats stats = served.Unmount();  // reads, EIO answers, bytes delivered
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace rozodo::testing {

class FaultyImage {
 public:
  struct Options {
    std::vector<std::pair<std::int64_t, std::int64_t>> bad;
    std::uint64_t bytesPerSecond = 0;            // 0: as fast as the backing file
    std::uint64_t latencyMicroseconds = 0;       // added to every read
    std::uint64_t errorLatencyMicroseconds = 0;  // the wait of a failing read instead
  };
  struct Stats {
    std::uint64_t reads = 0;
    std::uint64_t failed = 0;
    std::uint64_t bytes = 0;
  };

#ifdef ROZODO_FAULTY_IMAGE_FS
  static constexpr const char* kProgram = ROZODO_FAULTY_IMAGE_FS;
#else
  static constexpr const char* kProgram = nullptr;
#endif

  FaultyImage(const std::filesystem::path& image, const Options& options,
              const char* program = kProgram)
      : mountPoint_(scratch_.path() / "mnt") {
    if (program == nullptr) {
      error_ = "faulty_image_fs was not built (libfuse3-dev is missing)";
      return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      error_ = "/dev/fuse is missing or not usable";
      return;
    }
    std::filesystem::create_directory(mountPoint_);
    std::vector<std::string> args = {
        program, mountPoint_.string(),        "-f",
        "-s",    "--image=" + image.string(), "--stats=" + (scratch_.path() / "stats").string()};
    for (const auto& [first, last] : options.bad)
      args.push_back("--bad=" + std::to_string(first) + "-" + std::to_string(last));
    if (options.bytesPerSecond) args.push_back("--rate=" + std::to_string(options.bytesPerSecond));
    if (options.latencyMicroseconds)
      args.push_back("--latency=" + std::to_string(options.latencyMicroseconds));
    if (options.errorLatencyMicroseconds)
      args.push_back("--error-latency=" + std::to_string(options.errorLatencyMicroseconds));
    Start(args);
  }
  ~FaultyImage() { Unmount(); }
  FaultyImage(const FaultyImage&) = delete;
  FaultyImage& operator=(const FaultyImage&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  // The served image.
  std::filesystem::path path() const { return mountPoint_ / "disk.img"; }

  // Unmounts (if mounted), waits for the server to end and returns what it counted.
  Stats Unmount() {
    if (server_ > 0) {
      if (mounted_ && !Run({"fusermount3", "-u", mountPoint_.string()}))
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
      mounted_ = false;
      Reap();
    }
    return ReadStats();
  }

 private:
  static bool Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  void Start(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string log = (scratch_.path() / "server.log").string();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    const int failed = ::posix_spawn(&server_, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
      server_ = 0;
      error_ = "cannot start " + args[0];
      return;
    }
    // Mounted once the image shows in the mount point; the server ends at once when it cannot.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      if (std::filesystem::exists(path(), ec)) {
        mounted_ = true;
        return;
      }
      if (::waitpid(server_, nullptr, WNOHANG) == server_) {
        server_ = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(log);
    error_ = "the FUSE server did not mount: " +
             std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Unmount();
  }

  void Reap() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(server_, nullptr, WNOHANG) != server_) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(server_, SIGKILL);
        ::waitpid(server_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server_ = 0;
  }

  Stats ReadStats() const {
    Stats stats;
    std::ifstream in(scratch_.path() / "stats");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value) {
      if (key == "reads") stats.reads = value;
      if (key == "failed") stats.failed = value;
      if (key == "bytes") stats.bytes = value;
    }
    return stats;
  }

  TempDir scratch_;
  std::filesystem::path mountPoint_;
  pid_t server_ = 0;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace rozodo::testing

#define SKIP_UNLESS_FUSE(image)                                                             \
  if (!(image).mounted())                                                                   \
  GTEST_SKIP() << "cannot serve a faulty disk image through FUSE here (" << (image).error() \
               << "); these tests need /dev/fuse, fusermount3 "                             \
               << "and the right to mount (CI runs them as root)"
