#pragma once
// What stands behind a drive letter or a physical drive number: a block device or a disk image,
// opened read-only, as a small table of size and read functions. Image formats (a raw file or
// device, and whatever container formats are added) each give one of these, so the device
// port reads all of them the same way.
#include <cstdint>
#include <memory>
#include <string>

#include "disk/disk_error.h"

namespace rozodo::disk {

class ImageSource {
 public:
  virtual ~ImageSource() = default;

  // Bytes in the image or device.
  virtual std::uint64_t Size() const = 0;
  // Reads up to `count` bytes at `position` into `buffer` and returns how many arrived. Fewer
  // than asked with `error` left unset means the end of the image; on a failure `error` is set
  // and the result tells how many bytes arrived before it.
  virtual std::uint64_t ReadAt(std::uint64_t position, std::uint8_t* buffer, std::uint64_t count,
                               DiskError& error) = 0;
  // A raw device rather than a file holding an image.
  virtual bool IsRawDevice() const { return false; }
};

// Opens `path` read-only as whatever image format it holds (a plain file or block device when
// no container format claims it). Nothing, with `error` set, when it cannot be opened or sized.
std::unique_ptr<ImageSource> OpenImageSource(const std::string& path, DiskError& error);

// The plain form: the bytes of a regular file or block device, as they are.
std::unique_ptr<ImageSource> OpenRawImage(const std::string& path, DiskError& error);

}  // namespace rozodo::disk
