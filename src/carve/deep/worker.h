#pragma once
// The deep pass on a thread of its own. Its reads are many, and on a failing disk one of them
// can take seconds or hang; on the window's thread such a read would hold the window until it
// returned. The window thread starts a run, lets window events through while it waits for the
// run's entries, and may stop it: a stopped run ends at its next step, in the background, and
// what it found is dropped.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "carve/deep/findings.h"
#include "carve/deep/index/deep_index.h"
#include "carve/deep/pass.h"
#include "disk/device_port.h"

namespace rozodo::carve {

// One run of the deep pass, shared by the window thread and the thread that runs it.
class DeepRun {
 public:
  // Waits up to `timeout` for the run to end; its entries and report the first time it has
  // ended, nothing before (and nothing after they were taken).
  std::optional<DeepOutcome> Wait(std::chrono::milliseconds timeout);
  // How far it has come, 0..1.
  double progress() const { return progress_.load(std::memory_order_relaxed); }
  // Asks the run to end at its next step; it does not wait for that.
  void Stop() { stop_.store(true, std::memory_order_relaxed); }
  bool stopped() const { return stop_.load(std::memory_order_relaxed); }

  // For the running thread.
  void SetProgress(double fraction) { progress_.store(fraction, std::memory_order_relaxed); }
  void Finish(DeepOutcome outcome);
  bool ended();

 private:
  std::atomic<double> progress_{0.0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool hasEnded_ = false;
  bool taken_ = false;
  DeepOutcome outcome_;
};

class DeepWorker {
 public:
  DeepWorker() = default;
  // Stops the runs still under way and waits for them: the device they read outlives them.
  ~DeepWorker();
  DeepWorker(const DeepWorker&) = delete;
  DeepWorker& operator=(const DeepWorker&) = delete;

  // Starts the deep pass over the volume `driveLetter` of `totalSectors` sectors, leaving out
  // the extents `listed`, with the indexer the scan's chunks fed (the volume's bytes past those
  // are fed to it first), or, when there is none, indexing the volume itself. `device` must outlive
  // the worker. A run stopped earlier may still be ending meanwhile; the two do not share anything
  // but the device.
  std::shared_ptr<DeepRun> Start(disk::DevicePort& device, std::string driveLetter,
                                 std::int64_t totalSectors, std::vector<KnownExtent> listed,
                                 const DeepOptions& options, std::optional<DeepIndexer> indexer);

 private:
  // Joins the threads whose runs have ended.
  void JoinEnded();

  std::vector<std::pair<std::thread, std::shared_ptr<DeepRun>>> runs_;
};

}  // namespace rozodo::carve
