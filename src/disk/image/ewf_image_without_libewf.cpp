// Expert Witness sets in a build made without libewf: recognised by their signature, and told
// plainly that this build cannot read them rather than scanned as if they were raw bytes.
#include "disk/image/image_source.h"

namespace rozodo::disk {

std::unique_ptr<ImageSource> OpenEwfImage(const std::string& path, DiskError& error) {
  error = MakeDiskError(DiskErrorKind::kFormatNotBuiltIn, path);
  error.detail = "E01";
  return nullptr;
}

std::optional<std::string> EwfLibraryVersion() { return std::nullopt; }

}  // namespace rozodo::disk
