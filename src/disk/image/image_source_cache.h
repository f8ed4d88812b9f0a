#pragma once
// The image sources kept open between the device port's opens. The port opens its image for
// every read, as a raw device is; an Expert Witness set (or a split image of many segments)
// would then list its segments and parse their tables for every read, and even a plain image
// file costs a handful of system calls (its format's signature, the open, its size) each time.
//
// A source is kept for as long as it is worth it:
//  - one costly to open (ImageSource::WorthKeepingOpen) from its first open on;
//  - a plain file while any open of it is still held: a reader that makes many small reads
//    (the deep pass) holds one open for as long as it reads, and the reads in between find
//    the file open. Once the last open of it is let go, so is the file: an image held open
//    after the reading could not be deleted on Windows, nor its file system unmounted.
// A kept source is used again only while its file has the stamp (size, time, identity) it had
// when opened (block devices, whose size is not told so, are never kept), and lent to one open
// at a time:
// a source's reads keep state (a library handle, a position), and the scan's reader thread,
// the deep pass's workers and the window's preview may read the same image at once, so a few
// are kept per image.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "disk/image/image_source.h"

namespace rozodo::disk {

class ImageSourceCache {
 public:
  // While an open of an image is held, how long its stamp, once looked at, is taken as it was:
  // looking for each of the deep pass's small reads cost a quarter of its time. A file changed
  // meanwhile is read as it was for at most this long, as if the read had come that much sooner.
  static constexpr std::chrono::milliseconds kStampHeld{50};
  // Sources kept of one image at the most: about as many as read it at once.
  static constexpr std::size_t kMostKeptPerImage = 16;

  ImageSourceCache();

  // The source of `path`, lent until the pointer returned (and every copy of it) is let go: a
  // kept one while the file is unchanged and no other open holds it, else a fresh one (kept
  // while fewer than kMostKeptPerImage are). Nothing, with `error` set, when it cannot be
  // opened. Safe to call from any thread; a source may outlive the cache.
  std::shared_ptr<ImageSource> Open(const std::string& path, DiskError& error);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace rozodo::disk
