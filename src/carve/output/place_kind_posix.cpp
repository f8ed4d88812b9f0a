/*
 * Classifies a path with stat, which follows symbolic links: a link to a directory counts as a
 * directory, a dangling one as missing.
 */
#include <sys/stat.h>

#include <cerrno>

#include "carve/output/place_kind.h"

namespace rozodo::carve {

PlaceKind KindOfPlace(const std::string& path, int& systemCode) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    systemCode = errno;
    return PlaceKind::kMissing;
  }
  systemCode = 0;
  return S_ISDIR(info.st_mode) ? PlaceKind::kDirectory : PlaceKind::kOther;
}

}  // namespace rozodo::carve
