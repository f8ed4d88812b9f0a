#pragma once
// What stands behind a drive letter or a physical drive number: a block device or a disk image,
// opened read-only, as a small table of size and read functions. Image formats (a raw file or
// device, a split raw image, an Expert Witness set) each give one of these, so the device port
// reads all of them the same way.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "disk/disk_error.h"
#include "disk/image/segment_names.h"
#include "disk/mapped_bytes.h"

namespace rozodo::disk {

class ImageSource {
 public:
  virtual ~ImageSource() = default;

  // Bytes in the image or device.
  virtual std::uint64_t Size() const = 0;
  // Reads up to `count` bytes at `position` into `buffer` and returns how many arrived. Fewer
  // than asked with `error` left unset means the end of the image; on a failure `error` is set
  // and the result tells how many bytes arrived before it. Bytes a format knows to be damaged
  // are a failure at their position, never delivered as if they were good.
  virtual std::uint64_t ReadAt(std::uint64_t position, std::uint8_t* buffer, std::uint64_t count,
                               DiskError& error) = 0;
  // A raw device rather than a file holding an image.
  virtual bool IsRawDevice() const { return false; }
  // Opening costs more than a plain file's open (segments listed, tables parsed): worth keeping
  // open from one read to the next however long it is between them.
  virtual bool WorthKeepingOpen() const { return false; }
  // The `count` bytes at `position` in place, when the source is a plain image file and all of
  // them are in the page cache; nothing otherwise (see MapCachedFileBytes).
  virtual MappedBytesPtr MapCached(std::uint64_t /*position*/, std::uint64_t /*count*/) {
    return nullptr;
  }
};

// Opens `path` read-only as whatever image format it holds: an Expert Witness set when the file
// starts with that format's signature, a split raw image when `path` is the first segment of
// one (disk.001, disk.aa) and the second is present, else the plain bytes of the file or block
// device. Nothing, with `error` set, when it cannot be opened or sized.
std::unique_ptr<ImageSource> OpenImageSource(const std::string& path, DiskError& error);

// The plain form: the bytes of a regular file or block device, as they are.
std::unique_ptr<ImageSource> OpenRawImage(const std::string& path, DiskError& error);

// The segments of a split raw image read as one image, in the order of their names.
std::unique_ptr<ImageSource> OpenSplitImage(const SegmentList& segments, DiskError& error);

// An Expert Witness set (E01 and its E02..., Ex01...), from any of its segments or a single file
// of another name. In a build without the format's library: kFormatNotBuiltIn.
std::unique_ptr<ImageSource> OpenEwfImage(const std::string& path, DiskError& error);

// The version of the library that reads Expert Witness sets; nothing in a build without it.
std::optional<std::string> EwfLibraryVersion();

}  // namespace rozodo::disk
