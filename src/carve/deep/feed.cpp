/*
 * Runs one worker thread that indexes a single chunk at a time, handed over through pending_ and
 * busy_ under mutex_. Give sets busy_ and the loop clears it, so a caller must see Done return
 * true before the next Give. One condition variable serves both directions, hence the notify_all
 * calls.
 */
#include "carve/deep/feed.h"

#include <algorithm>

namespace rozodo::carve {

namespace {

// The indexing thread looks for a Cancel between slices of this many bytes.
constexpr std::size_t kSlice = std::size_t{4} << 20;

}  // namespace

DeepFeed::DeepFeed(IndexOptions options) : indexer_(std::move(options)) {
  thread_ = std::thread(&DeepFeed::Loop, this);
}

DeepFeed::~DeepFeed() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
    cancelled_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DeepFeed::Give(std::uint64_t at, core::ByteView bytes) {
  {
    const std::lock_guard lock(mutex_);
    if (cancelled_ || bytes.empty()) return;
    pending_ = bytes;
    pendingAt_ = at;
    busy_ = true;
  }
  changed_.notify_all();
}

bool DeepFeed::Done(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return !busy_; });
}

void DeepFeed::Cancel() {
  std::unique_lock lock(mutex_);
  cancelled_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return !busy_; });
}

std::optional<DeepIndexer> DeepFeed::Take() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    if (cancelled_) return std::nullopt;
    quit_ = true;
  }
  changed_.notify_all();
  // The indexer may be moved out only after the join, when the loop can no longer touch it.
  thread_.join();
  return std::move(indexer_);
}

void DeepFeed::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return quit_ || busy_; });
    if (quit_ && !busy_) return;
    const core::ByteView bytes = pending_;
    const std::uint64_t at = pendingAt_;
    for (std::size_t done = 0; done < bytes.size() && !cancelled_;) {
      const std::size_t n = std::min(kSlice, bytes.size() - done);
      // Feed runs unlocked so that Cancel can set its flag meanwhile; a 10 MiB chunk goes in
      // slices of 4, 4 and 2.
      lock.unlock();
      indexer_.Feed(at + done, bytes.subspan(done, n));
      lock.lock();
      done += n;
    }
    // Reached after a cancelled chunk too: clearing busy_ is what releases Done, Cancel and Take.
    pending_ = {};
    busy_ = false;
    changed_.notify_all();
    if (quit_) return;
  }
}

}  // namespace rozodo::carve
