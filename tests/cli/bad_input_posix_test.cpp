// Raw access without root, which POSIX permissions decide.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/bad_input.h"

namespace rozodo::testing {
namespace {

// Without root a block device cannot be read raw, and an image the user may not read is
// refused; both tell why. As root the program is run as nobody.
TEST(BadInput, RawAccessWithoutRootTellsThatItNeedsRoot) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);  // nobody may look inside, but not read the image
  const auto image = dir.Write("private.img", std::string(20 * 512, '\0'));
  ::chmod(image.c_str(), 0600);
  std::string prefix;
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null") != 0)
      GTEST_SKIP() << "setpriv is needed to drop root";
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  std::vector<Case> cases = {{"scan " + Quoted(image), 1, "permission denied: cannot read"}};
  for (const char* device : {"/dev/loop0", "/dev/sda", "/dev/vda", "/dev/nvme0n1"}) {
    struct stat info {};
    if (::stat(device, &info) == 0 && S_ISBLK(info.st_mode) && (info.st_mode & S_IROTH) == 0) {
      cases.push_back({std::string("scan ") + device, 1,
                       std::string("raw access to ") + device + " needs root"});
      break;
    }
  }
  Expect(cases, dir, prefix);
}

}  // namespace
}  // namespace rozodo::testing
