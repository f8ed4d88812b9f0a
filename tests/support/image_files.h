#pragma once
// Disk images made by tools other than ours: the sample image of the README's main job, and
// copies of it as Expert Witness sets (ewfacquire) and split raw images (split).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/host_shell.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace rozodo::testing {

// Runs `command` in the build machine's shell, its output discarded; false (with a test failure
// naming it) when it does not succeed.
inline bool RunQuietly(const std::string& command) {
  const int status = HostShell(command + " >/dev/null 2>&1");
  if (status != 0) ADD_FAILURE() << "failed (" << status << "): " << command;
  return status == 0;
}

// Four archives at known sectors among filler, 65536 sectors (tests/fixtures/make_sample_image.py).
inline std::filesystem::path MakeSample(const TempDir& dir,
                                        const std::string& name = "sample.img") {
  const auto image = dir.path() / name;
  RunQuietly("python3 '" + std::string(ROZODO_SOURCE_DIR) +
             "/tests/fixtures/make_sample_image.py' " + Quoted(image));
  return image;
}

// An Expert Witness set of `raw` made by ewfacquire: `target` without the extension, `options`
// such as "-c fast" (compression) or "-S 1MiB" (segment size). Returns the first segment.
inline std::filesystem::path Acquire(const std::filesystem::path& raw,
                                     const std::filesystem::path& target,
                                     const std::string& options) {
  RunQuietly("ewfacquire -u -q " + options + " -t " + Quoted(target) + " " + Quoted(raw));
  return std::filesystem::path(target.string() + ".E01");
}

// Segments of the Expert Witness set whose first segment is `first`, in order.
inline std::vector<std::filesystem::path> EwfSegments(const std::filesystem::path& first) {
  std::vector<std::filesystem::path> segments;
  std::string path = first.string();
  for (int n = 1; n <= 99 && std::filesystem::exists(path); ++n) {
    segments.emplace_back(path);
    const std::string number = (n + 1 < 10 ? "0" : "") + std::to_string(n + 1);
    path.replace(path.size() - 2, 2, number);
  }
  return segments;
}

// `raw` cut by split(1) into pieces of `bytes` named `prefix` + suffix; `suffixes` picks their
// form ("-d -a 3 --numeric-suffixes=1" for .001, "" for .aa).
inline void Split(const std::filesystem::path& raw, const std::string& prefix,
                  const std::string& bytes, const std::string& suffixes) {
  RunQuietly("split -b " + bytes + " " + suffixes + " " + Quoted(raw) + " '" + prefix + "'");
}

}  // namespace rozodo::testing
