#include "carve/deep/worker.h"

#include <algorithm>

#include "carve/deep/pass.h"
#include "carve/read/volume_reader.h"

namespace rozodo::carve {

std::optional<std::vector<DeepEntry>> DeepRun::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!ended_.wait_for(lock, timeout, [&] { return hasEnded_; }) || taken_) return std::nullopt;
  taken_ = true;
  return std::move(entries_);
}

void DeepRun::Finish(std::vector<DeepEntry> entries) {
  {
    const std::lock_guard lock(mutex_);
    entries_ = std::move(entries);
    hasEnded_ = true;
  }
  ended_.notify_all();
}

bool DeepRun::ended() {
  const std::lock_guard lock(mutex_);
  return hasEnded_;
}

DeepWorker::~DeepWorker() {
  for (auto& [thread, run] : runs_) run->Stop();
  for (auto& [thread, run] : runs_) thread.join();
}

void DeepWorker::JoinEnded() {
  const auto ended = std::partition(runs_.begin(), runs_.end(),
                                    [](auto& entry) { return !entry.second->ended(); });
  for (auto it = ended; it != runs_.end(); ++it) it->first.join();
  runs_.erase(ended, runs_.end());
}

std::shared_ptr<DeepRun> DeepWorker::Start(disk::DevicePort& device, std::string driveLetter,
                                           std::int64_t totalSectors,
                                           std::vector<KnownExtent> listed, DeepOptions options) {
  JoinEnded();
  auto run = std::make_shared<DeepRun>();
  std::thread thread([run, &device, driveLetter = std::move(driveLetter), totalSectors,
                      listed = std::move(listed), options] {
    const std::unique_ptr<DeviceVolumeReader> volume =
        OpenVolumeReader(device, driveLetter, totalSectors);
    DeepCallbacks callbacks;
    callbacks.progress = [&run](double fraction) { run->SetProgress(fraction); };
    callbacks.stop = [&run] { return run->stopped(); };
    run->Finish(DeepScan(*volume, listed, options, callbacks));
  });
  runs_.emplace_back(std::move(thread), run);
  return run;
}

}  // namespace rozodo::carve
