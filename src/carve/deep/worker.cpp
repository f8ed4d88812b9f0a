/*
 * Runs each deep pass on a thread of its own and hands its outcome back through a shared DeepRun.
 * The thread completes the index, from the scan's indexer or by reading the volume, scans with it
 * and calls Finish; the caller polls Wait. The run's mutex guards the outcome and the ended flag,
 * and the worker keeps each thread until it has been joined.
 */
#include "carve/deep/worker.h"

#include <algorithm>

#include "carve/deep/pass.h"
#include "carve/read/volume_reader.h"

namespace rozodo::carve {

std::optional<DeepOutcome> DeepRun::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // An ended run answers at once. The outcome is moved out, so one call gets it and later ones get
  // nothing, as after a timeout.
  if (!ended_.wait_for(lock, timeout, [&] { return hasEnded_; }) || taken_) return std::nullopt;
  taken_ = true;
  return std::move(outcome_);
}

void DeepRun::Finish(DeepOutcome outcome) {
  {
    const std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    hasEnded_ = true;
  }
  ended_.notify_all();
}

bool DeepRun::ended() {
  const std::lock_guard lock(mutex_);
  return hasEnded_;
}

DeepWorker::~DeepWorker() {
  // Every run is told to stop before the first join, so they wind down together. A std::thread
  // destroyed while still joinable would terminate the program.
  for (auto& [thread, run] : runs_) run->Stop();
  for (auto& [thread, run] : runs_) thread.join();
}

void DeepWorker::JoinEnded() {
  // Running entries go to the front and stay; joining the others is brief, as Finish is their
  // thread's last step.
  const auto ended = std::partition(runs_.begin(), runs_.end(),
                                    [](auto& entry) { return !entry.second->ended(); });
  for (auto it = ended; it != runs_.end(); ++it) it->first.join();
  runs_.erase(ended, runs_.end());
}

std::shared_ptr<DeepRun> DeepWorker::Start(disk::DevicePort& device, std::string driveLetter,
                                           std::int64_t totalSectors,
                                           std::vector<KnownExtent> listed,
                                           const DeepOptions& options,
                                           std::optional<DeepIndexer> indexer) {
  JoinEnded();
  auto run = std::make_shared<DeepRun>();
  // The thread shares ownership of the run, so the caller may drop its own pointer; `device` is
  // held by reference and must outlive the thread.
  std::thread thread([run, &device, driveLetter = std::move(driveLetter), totalSectors,
                      listed = std::move(listed), options, indexer = std::move(indexer)]() mutable {
    const std::unique_ptr<DeviceVolumeReader> volume =
        OpenVolumeReader(device, driveLetter, totalSectors);
    DeepCallbacks callbacks;
    callbacks.stop = [&run] { return run->stopped(); };
    std::optional<DeepIndex> index;
    if (!indexer) {
      // No scan fed the index (deep recovery was chosen while the scan ran): the volume is
      // read once more for it, as the first tenth of the pass's progress.
      index = IndexVolume(*volume, options.index, callbacks.stop,
                          [&run](double f) { run->SetProgress(0.1 * f); });
      // Half of the scan shows as 0.1 + 0.9 * 0.5 = 0.55.
      callbacks.progress = [&run](double f) { run->SetProgress(0.1 + 0.9 * f); };
    } else {
      // The tail the scan's sectors leave out (an image file's last part sector).
      core::ByteBuffer tail(DeviceVolumeReader::kBlockBytes);
      for (std::uint64_t at = indexer->fed(); at < volume->Size();) {
        const std::size_t n = volume->ReadAt(at, tail);
        // A read that gives nothing would leave `at` where it is and loop forever.
        if (n == 0) break;
        indexer->Feed(at, core::ByteView(tail).first(n));
        at += n;
      }
      index = indexer->Finish();
      callbacks.progress = [&run](double f) { run->SetProgress(f); };
    }
    run->Finish(DeepScanIndexed(*volume, std::move(*index), listed, options, callbacks));
  });
  runs_.emplace_back(std::move(thread), run);
  return run;
}

}  // namespace rozodo::carve
