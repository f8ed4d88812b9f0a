#include "disk/image/image_source_cache.h"

#include <system_error>

namespace rozodo::disk {

namespace fs = std::filesystem;

std::shared_ptr<ImageSource> ImageSourceCache::Open(const std::string& path, DiskError& error) {
  std::error_code timeError;
  std::error_code sizeError;
  const fs::file_time_type modified = fs::last_write_time(path, timeError);
  const std::uintmax_t size = fs::file_size(path, sizeError);
  const bool statted = !timeError && !sizeError;
  {
    const std::lock_guard lock(mutex_);
    if (const auto it = kept_.find(path); it != kept_.end()) {
      if (!statted || it->second.modified != modified || it->second.size != size) {
        kept_.erase(it);
      } else if (it->second.source.use_count() == 1) {
        // Only the cache holds it: no other open reads through it now. (Handles let go of
        // their copies without the lock, which can only make the count look higher.)
        return it->second.source;
      } else {
        return OpenImageSource(path, error);  // in use elsewhere: a fresh one, not kept
      }
    }
  }
  // Opened outside the lock: opening an image that is slow to answer holds up no one else.
  std::shared_ptr<ImageSource> source = OpenImageSource(path, error);
  if (source && statted && source->WorthKeepingOpen()) {
    const std::lock_guard lock(mutex_);
    kept_.try_emplace(path, Kept{source, modified, size});
  }
  return source;
}

}  // namespace rozodo::disk
