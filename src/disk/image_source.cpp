/*
 * Forwards OpenImageSource to OpenRawImage, handing back its result and error.
 */
#include "disk/image_source.h"

namespace rozodo::disk {

std::unique_ptr<ImageSource> OpenImageSource(const std::string& path, DiskError& error) {
  return OpenRawImage(path, error);
}

}  // namespace rozodo::disk
