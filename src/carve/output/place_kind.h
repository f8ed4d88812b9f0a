#pragma once
// What stands at a path in the file system, as far as saving a file there cares.
#include <string>

namespace rozodo::carve {

enum class PlaceKind { kMissing, kDirectory, kOther };

// kMissing with `systemCode` (errno, or GetLastError() on Windows) set when nothing can be
// found at `path` or it cannot be looked at. `path` is UTF-8.
PlaceKind KindOfPlace(const std::string& path, int& systemCode);

}  // namespace rozodo::carve
