#pragma once
// What a carving context keeps of the deep pass: whether it runs, its options, what it found
// for the entries it added to the list, how far a running pass has come, and the thread that
// runs it. The context holds it through DeepState (context.h), which names the type only, so
// that the plain scan, save and preview compile against nothing of the deep pass; the front
// ends and carve/deep_run.cpp include this file to reach it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "carve/deep/feed.h"
#include "carve/deep/findings.h"
#include "carve/deep/listing.h"
#include "carve/deep/worker.h"

namespace rozodo::carve {

struct DeepSession {
  // Deep recovery: after the plain scan, a second pass over the same volume repairs damaged
  // archives and reassembles fragmented ones. Off unless the user asks for it.
  bool recovery = false;
  DeepOptions options{};
  // What the deep pass found for each entry it added to the list; cleared by every new scan.
  DeepListing listing{};
  // How far a running deep pass has come (0..1); nothing while none runs.
  std::optional<double> progress{};
  // Runs the deep pass off the window's thread; made by the first deep pass.
  std::unique_ptr<DeepWorker> worker{};
  // Indexes the scan's chunks for the deep pass while the scan runs, and the scan it belongs
  // to (the context's scan generation).
  std::unique_ptr<DeepFeed> feed{};
  std::uint64_t feedGeneration = 0;
  // Of the plain entries of the last list: the exact length of the archive an entry holds, by
  // its start sector, where the deep pass found it whole there.
  std::map<std::int64_t, std::uint64_t> listedArchiveBytes{};
  // Told of every entry the deep pass adds, with its index in the list (the window marks it).
  std::function<void(std::int32_t index, const DeepSummary& entry)> entryListed{};

  DeepWorker& Worker() {
    if (!worker) worker = std::make_unique<DeepWorker>();
    return *worker;
  }
};

}  // namespace rozodo::carve
