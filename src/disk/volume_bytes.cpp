/*
 * Opens the volume's image source just to ask its size; the source is released on return.
 */
#include "disk/volume_bytes.h"

#include "disk/image_source.h"

namespace rozodo::disk {

std::optional<std::uint64_t> VolumeSourceBytes(const DriveEntry& volume, DiskError& error) {
  const std::unique_ptr<ImageSource> source = OpenImageSource(volume.path, error);
  if (!source) return std::nullopt;
  return source->Size();
}

}  // namespace rozodo::disk
