/*
 * Compares a path's current size and modification time with those stored beside its kept source,
 * and reopens on a mismatch.
 */
#include "disk/image_source_cache.h"

#include <system_error>

namespace rozodo::disk {

namespace fs = std::filesystem;

std::shared_ptr<ImageSource> ImageSourceCache::Open(const std::string& path, DiskError& error) {
  std::error_code timeError;
  std::error_code sizeError;
  // Both stamps are taken before the open, so a size or time changed during it forces a reopen
  // next time.
  const fs::file_time_type modified = fs::last_write_time(path, timeError);
  const std::uintmax_t size = fs::file_size(path, sizeError);
  const bool statted = !timeError && !sizeError;
  if (const auto it = kept_.find(path); it != kept_.end()) {
    if (statted && it->second.modified == modified && it->second.size == size)
      return it->second.source;
    kept_.erase(it);
  }
  std::shared_ptr<ImageSource> source = OpenImageSource(path, error);
  if (source && statted && source->WorthKeepingOpen()) kept_[path] = {source, modified, size};
  return source;
}

}  // namespace rozodo::disk
