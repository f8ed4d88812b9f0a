/*
 * Classifies a path by its file attributes, looked up under its wide-character form. Any failed
 * lookup, a denied one included, gives kMissing, and the system code tells the cases apart.
 */
#include <windows.h>

#include "carve/output/place_kind.h"
#include "convert/wide_text.h"

namespace rozodo::carve {

PlaceKind KindOfPlace(const std::string& path, int& systemCode) {
  const DWORD attributes = ::GetFileAttributesW(convert::WideOfUtf8(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    systemCode = static_cast<int>(::GetLastError());
    return PlaceKind::kMissing;
  }
  systemCode = 0;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PlaceKind::kDirectory : PlaceKind::kOther;
}

}  // namespace rozodo::carve
