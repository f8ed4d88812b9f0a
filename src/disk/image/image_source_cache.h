#pragma once
// The image sources that are costly to open, kept open between the device port's opens. The
// port opens its image for every read, as a raw device is; an Expert Witness set (or a split
// image of many segments) would then list its segments and parse their tables for every read.
// A kept source is used again only while its file has the size and time it had when opened,
// and lent to one open at a time: a source's reads keep state (a library handle, a position),
// and the scan's reader thread and the window's preview may read the same image at once.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "disk/image/image_source.h"

namespace rozodo::disk {

class ImageSourceCache {
 public:
  // The source of `path`: the kept one while the file is unchanged and no other open holds
  // it, else a fresh one (kept when its format is worth keeping and none is kept). Nothing,
  // with `error` set, when it cannot be opened. Safe to call from any thread.
  std::shared_ptr<ImageSource> Open(const std::string& path, DiskError& error);

 private:
  struct Kept {
    std::shared_ptr<ImageSource> source;
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
  };
  std::mutex mutex_;  // guards kept_
  std::map<std::string, Kept> kept_;
};

}  // namespace rozodo::disk
