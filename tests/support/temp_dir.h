#pragma once
// A fresh directory under the system's temp directory, removed with everything in it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace rozodo::testing {

class TempDir {
 public:
  TempDir() {
    // A name no one else has: created new, never taken over (mkdtemp's promise, on every
    // platform).
    std::random_device entropy;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto candidate = base / ("rozodo-test-" + std::to_string(entropy()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) {
        path_ = candidate;
        return;
      }
    }
    std::abort();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `content` to `relative`, creating the directories on the way; returns the path.
  std::filesystem::path Write(const std::filesystem::path& relative,
                              std::string_view content) const {
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return file;
  }

 private:
  std::filesystem::path path_;
};

#ifndef _WIN32
// For a death test of the "threadsafe" style: its child runs the test afresh up to the
// statement and then ends without unwinding, so the directories it made would be left behind.
// While this lives, the temp directory is one of the parent's own, which the child inherits and
// the parent removes.
class DeathTestTempDirs {
 public:
  DeathTestTempDirs() {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", box_.path().c_str(), 1);
  }
  ~DeathTestTempDirs() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  DeathTestTempDirs(const DeathTestTempDirs&) = delete;
  DeathTestTempDirs& operator=(const DeathTestTempDirs&) = delete;

 private:
  TempDir box_;
  std::optional<std::string> old_;
};
#endif

}  // namespace rozodo::testing
