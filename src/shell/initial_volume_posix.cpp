// The volume that holds the current directory: the block device whose number is the
// directory's device.
#include <sys/stat.h>

#include "shell/drive_list.h"

namespace rozodo::shell {

int InitialVolumeIndex(const std::vector<disk::DriveEntry>& volumes,
                       const std::string& currentDirectory) {
  if (volumes.empty()) return -1;
  struct stat here {};
  if (::stat(currentDirectory.c_str(), &here) != 0) return 0;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    if (volumes[i].image) continue;
    struct stat node {};
    if (::stat(volumes[i].path.c_str(), &node) == 0 && S_ISBLK(node.st_mode) &&
        node.st_rdev == here.st_dev) {
      return static_cast<int>(i);
    }
  }
  return 0;
}

}  // namespace rozodo::shell
