#pragma once
// A small tmpfs mounted on a fresh directory for a test's lifetime: a file system that can be
// filled up or made read-only. Mounting needs root; tests skip with SKIP_UNLESS_MOUNTED.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace rozodo::testing {

class Tmpfs {
 public:
  explicit Tmpfs(const std::string& options) : mountPoint_(scratch_.path() / "mnt") {
    std::filesystem::create_directory(mountPoint_);
    if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return mountPoint_; }
  bool MakeReadOnly() {
    return ::mount(nullptr, mountPoint_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  TempDir scratch_;
  std::filesystem::path mountPoint_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace rozodo::testing

#define SKIP_UNLESS_MOUNTED(tmpfs)                                                               \
  if (!(tmpfs).mounted())                                                                        \
  GTEST_SKIP() << "cannot mount a tmpfs here (" << (tmpfs).error() << "); this test needs root " \
               << "with the right to mount"
