// Bad command lines end with status 2 and a message that names the fault; targets that cannot
// be opened or read end with status 1 and the reason, root's included.
#include "cli/bad_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace rozodo::testing {
namespace {

TEST(BadInput, EveryCommandRefusesItsBadArgumentsWithStatusTwo) {
  TempDir dir;
  // Twenty zeroed sectors of 512 bytes, numbered 0 to 19, so `--start 20` below is the first start
  // past the end, while `--start 0` is in range and leaves `--count 0` as its row's only fault.
  const std::string image = Quoted(dir.Write("disk.img", std::string(20 * 512, '\0')));
  // Only the path is built here. The missing-directory row relies on nothing creating it.
  const std::string missingDir = Quoted(dir.path() / "no-such-dir");
  // Each text is searched for as a substring of stderr, so a fragment such as `--save` is enough.
  // 99999999999999999999 is all digits but exceeds the 64-bit maximum of 18446744073709551615, a
  // different failure from `x` and `1e3`.
  Expect(
      {
          {"", 2, "A subcommand is required"},
          {"frobnicate " + image, 2,
           "unknown command 'frobnicate'; the commands are drives preview scan"},
          {"scan " + image + " extra", 2, "not expected: extra"},
          {"scan " + image + " --save " + missingDir, 2, "--save: Directory does not exist"},
          {"scan " + image + " --save " + image, 2, "--save: Directory is actually a file"},
          {"scan " + image + " --save", 2, "--save"},
          {"preview " + image + " --count 5", 2, "--start is required"},
          {"preview " + image + " --start 0", 2, "--count is required"},
          {"preview " + image + " --start -1 --count 5", 2, "--start: must be 0 or more, not -1"},
          {"preview " + image + " --start x --count 5", 2,
           "--start: 'x' is not a whole number of sectors"},
          {"preview " + image + " --start 1e3 --count 5", 2,
           "--start: '1e3' is not a whole number"},
          {"preview " + image + " --start 0 --count 0", 2, "--count: must be 1 or more, not 0"},
          {"preview " + image + " --start 99999999999999999999 --count 1", 2,
           "is too large for a sector number"},
          {"preview " + image + " --start 20 --count 5", 2, "--start 20 lies past the end of"},
          {"drives --attach", 2, "--attach"},
          {"drives --json extra", 2, "not expected: extra"},
      },
      dir);
}

TEST(BadInput, TargetsThatCannotBeReadGiveStatusOneAndTheReason) {
  TempDir dir;
  const std::string missing = Quoted(dir.path() / "missing.img");
  // These command lines are well formed and fail on the target itself, hence status 1 instead of
  // 2. `tiny.img` exists and is a regular file, but its 5 bytes do not fill one 512-byte sector.
  Expect(
      {
          {"preview " + missing + " --start 0 --count 1", 1, "no such file or device"},
          {"scan " + Quoted(dir.path()), 1, "not a regular file or block device"},
          {"preview " + Quoted(dir.path()) + " --start 0 --count 1", 1,
           "not a regular file or block device"},
          {"scan " + Quoted(dir.Write("tiny.img", "short")), 1, "no sectors"},
      },
      dir);
}

}  // namespace
}  // namespace rozodo::testing
