#pragma once
// The image sources that are costly to open, kept open between the device port's opens. The
// port opens its image for every read, as a raw device is; an Expert Witness set (or a split
// image of many segments) would then list its segments and parse their tables for every read.
// A kept source is used again only while its file has the size and time it had when opened.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "disk/image_source.h"

namespace rozodo::disk {

class ImageSourceCache {
 public:
  // The source of `path`: a kept one while the file is unchanged, else a fresh one (kept when
  // its format is worth keeping). Nothing, with `error` set, when it cannot be opened.
  std::shared_ptr<ImageSource> Open(const std::string& path, DiskError& error);

 private:
  struct Kept {
    std::shared_ptr<ImageSource> source;
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
  };
  std::map<std::string, Kept> kept_;
};

}  // namespace rozodo::disk
