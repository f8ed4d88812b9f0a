// The volume that holds the current directory: the one its drive letter names.
#include <cctype>

#include "shell/drive_list.h"

namespace rozodo::shell {

int InitialVolumeIndex(const std::vector<disk::DriveEntry>& volumes,
                       const std::string& currentDirectory) {
  if (volumes.empty()) return -1;
  if (currentDirectory.size() < 2 || currentDirectory[1] != ':') return 0;
  const auto letter =
      static_cast<char>(std::toupper(static_cast<unsigned char>(currentDirectory[0])));
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    if (!volumes[i].image && volumes[i].letter == letter) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace rozodo::shell
