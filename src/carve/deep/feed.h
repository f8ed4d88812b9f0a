#pragma once
// The deep pass's index, built from the scan's own chunks while the scan searches them: the
// window thread hands each chunk over and goes on with its search, a thread of this feed indexes
// the same bytes on the other core, and the window thread waits (letting window events through)
// only before it hands the chunk's buffer back for the next read. So the deep pass needs no read
// of the volume to find its records.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "carve/deep/index/deep_index.h"
#include "core/byte_buffer.h"

namespace rozodo::carve {

class DeepFeed {
 public:
  explicit DeepFeed(IndexOptions options);
  // Stops the indexing thread and waits for it: the chunk it was given outlives it.
  ~DeepFeed();
  DeepFeed(const DeepFeed&) = delete;
  DeepFeed& operator=(const DeepFeed&) = delete;

  // The volume bytes [at, at + bytes.size()) to index, following those given before; they must
  // stay valid until Done says the thread is through with them.
  void Give(std::uint64_t at, core::ByteView bytes);
  // Waits up to `timeout` for the bytes given last to be indexed.
  bool Done(std::chrono::milliseconds timeout);
  // Ends the indexing at once (a Stop, a close): the thread leaves the chunk within a few
  // milliseconds, and Done is true from then on.
  void Cancel();
  bool cancelled() const { return cancelled_; }
  // The scan gave everything it read: the indexer, to be fed the volume's last bytes past what
  // the scan reads (a part sector) and finished where the volume is read. Nothing after a
  // Cancel.
  std::optional<DeepIndexer> Take();

 private:
  void Loop();

  DeepIndexer indexer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  core::ByteView pending_;
  std::uint64_t pendingAt_ = 0;
  bool busy_ = false;
  bool quit_ = false;
  bool cancelled_ = false;
  std::thread thread_;
};

}  // namespace rozodo::carve
