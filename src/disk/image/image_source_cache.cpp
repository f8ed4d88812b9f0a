#include "disk/image/image_source_cache.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "disk/image/file_stamp.h"

namespace rozodo::disk {

struct ImageSourceCache::State {
  struct Kept {
    std::shared_ptr<ImageSource> source;
    FileStamp stamp;
    bool lent = false;
  };
  struct Image {
    std::vector<Kept> kept;
    std::size_t lent = 0;                           // opens holding a source of it, kept or not
    std::chrono::steady_clock::time_point stamped;  // when its stamp was last looked at
  };
  std::mutex mutex;  // guards images
  std::map<std::string, Image> images;

  // An open let go: its source is free again, and once no open of the image is held, the
  // plain files' sources are let go too.
  void Returned(const std::string& path, const ImageSource* source) {
    const std::lock_guard lock(mutex);
    const auto it = images.find(path);
    if (it == images.end()) return;
    Image& image = it->second;
    for (Kept& k : image.kept) {
      if (k.source.get() == source) k.lent = false;
    }
    if (image.lent > 0) --image.lent;
    if (image.lent == 0)
      std::erase_if(image.kept, [](const Kept& k) { return !k.source->WorthKeepingOpen(); });
    if (image.kept.empty() && image.lent == 0) images.erase(it);
  }

  // What an open holds: its source, and the way to hand it back.
  struct Lease {
    Lease(std::weak_ptr<State> c, std::string p, std::shared_ptr<ImageSource> s)
        : cache(std::move(c)), path(std::move(p)), source(std::move(s)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    std::weak_ptr<State> cache;
    std::string path;
    std::shared_ptr<ImageSource> source;
    ~Lease() {
      if (const auto state = cache.lock()) state->Returned(path, source.get());
    }
  };
};

ImageSourceCache::ImageSourceCache() : state_(std::make_shared<State>()) {}

std::shared_ptr<ImageSource> ImageSourceCache::Open(const std::string& path, DiskError& error) {
  const auto lend = [&](const std::shared_ptr<ImageSource>& source) {
    auto lease = std::make_shared<State::Lease>(state_, path, source);
    return std::shared_ptr<ImageSource>(lease, source.get());
  };
  // A kept source no open holds, lent; nothing when every one is lent out.
  const auto lendKept = [&](State::Image& image) -> std::shared_ptr<ImageSource> {
    for (State::Kept& k : image.kept) {
      if (k.lent) continue;
      k.lent = true;
      ++image.lent;
      return lend(k.source);
    }
    return nullptr;
  };
  State& state = *state_;
  {
    const std::lock_guard lock(state.mutex);
    if (const auto it = state.images.find(path); it != state.images.end()) {
      State::Image& image = it->second;
      if (image.lent > 0 && std::chrono::steady_clock::now() - image.stamped < kStampHeld) {
        if (auto kept = lendKept(image)) return kept;
      }
    }
  }
  // Regular files only: a block device tells no size so, and is never kept.
  const std::optional<FileStamp> stamp = StampOfFile(path);
  {
    const std::lock_guard lock(state.mutex);
    if (const auto it = state.images.find(path); it != state.images.end()) {
      State::Image& image = it->second;
      image.stamped = std::chrono::steady_clock::now();
      // Kept ones of another size or time are of the file as it was. Those lent out stay with
      // their opens.
      std::erase_if(image.kept, [&](const State::Kept& k) { return !stamp || k.stamp != *stamp; });
      if (auto kept = lendKept(image)) return kept;
    }
  }
  // Opened outside the lock: opening an image that is slow to answer holds up no one else.
  std::shared_ptr<ImageSource> source = OpenImageSource(path, error);
  if (!source) return nullptr;
  {
    const std::lock_guard lock(state.mutex);
    State::Image& image = state.images[path];
    if (image.lent == 0) image.stamped = std::chrono::steady_clock::now();
    ++image.lent;
    if (stamp && image.kept.size() < kMostKeptPerImage)
      image.kept.push_back(State::Kept{source, *stamp, true});
  }
  return lend(source);
}

}  // namespace rozodo::disk
