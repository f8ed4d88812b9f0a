#pragma once
// What every carving operation works on: the shared scan record, the device and the window.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "carve/read/chunk_pipeline.h"
#include "carve/read/rescue_read.h"
#include "carve/scan_meter.h"
#include "carve/walk/candidate_outcome.h"
#include "carve/window_port.h"
#include "core/scan_state.h"
#include "disk/device_port.h"
#include "disk/disk_error.h"

namespace rozodo::carve {

// The deep pass's state (carve/deep_session.h), named here only: the plain operations compile
// against nothing of the deep pass.
struct DeepSession;

// Owns a context's DeepSession, made with the context. Out of line, so that the type is complete
// only where the session is used (carve/deep_session.cpp).
class DeepState {
 public:
  DeepState();
  ~DeepState();
  DeepState(const DeepState&) = delete;
  DeepState& operator=(const DeepState&) = delete;

  DeepSession* operator->() { return session_.get(); }
  const DeepSession* operator->() const { return session_.get(); }
  DeepSession& operator*() { return *session_; }
  const DeepSession& operator*() const { return *session_; }

 private:
  std::unique_ptr<DeepSession> session_;
};

// Processes pending window events, but not more often than `minInterval`: the scan reaches an
// event point twice per sector, millions of times per volume. Every point is still a place
// where the caller re-checks its state afterwards. A zero interval passes every call through
// (tests count event points).
class EventPump {
 public:
  explicit EventPump(std::chrono::milliseconds minInterval = std::chrono::milliseconds(0))
      : minInterval_(minInterval) {}

  void operator()(WindowPort& window) {
    if (minInterval_.count() == 0) {
      window.ProcessEvents();
      return;
    }
    // Reading the clock costs more than the work between most points: look every 256 points.
    if ((++calls_ & 0xFF) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < minInterval_) return;
    last_ = now;
    window.ProcessEvents();
  }

  std::chrono::milliseconds minInterval() const { return minInterval_; }

 private:
  std::chrono::milliseconds minInterval_;
  unsigned calls_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

// How the last scan ended, for front ends that report more than the message box shows (the
// command line prints it). Written when a scan shows its completion message.
struct ScanReport {
  // Device reads that failed, those made around bad sectors included (a short read past the
  // volume's end is normal).
  std::int64_t readErrors = 0;
  // Sectors of the volume that no read delivered, so the search never saw them: bad sectors,
  // and those left untried once a bad area had cost what it may.
  std::int64_t unreadableSectors = 0;
  bool volumeOpened = true;   // false when no chunk read could open the volume
  bool sizeKnown = true;      // false when the volume's sector count was 0
  bool stopped = false;       // the scan was stopped before its end
  disk::DiskError openError;  // why the volume could not be opened, when it could not
  disk::DiskError readError;  // why reads failed: the reason the last one of the first chunk gave
  std::string message;        // the completion message that was shown
  CandidateTally candidates;  // what became of every signature met; the window shows none of it
  bool deepRan = false;       // the deep pass ran after the plain scan
  // Entries the deep pass added; nothing when it did not run, or was stopped before its end.
  std::optional<int> deepEntries;
  // The bounds the deep pass ran out of (it went on without that work), by name; and why it
  // could not go on at all, when it could not (its temporary index could not be written).
  std::vector<std::string> deepCutShort;
  std::string deepFailure;
};

struct CarveContext {
  core::ScanState& state;
  disk::DevicePort& device;
  WindowPort& window;
  EventPump events{};
  // What reading around a bad area may cost (the scan's chunks, the save, the preview).
  RescueLimits rescue{};
  // Set when the window is going away while a loop runs inside one of its handlers: after
  // every event point a loop that finds it set returns at once and touches no control again.
  bool closing = false;
  // Keep every signature met, with its outcome, in the report (an explanation of the scan);
  // without it the scan only counts outcomes and allocates nothing per signature.
  bool explainCandidates = false;
  ScanReport report{};
  // How far the running or last scan came, for the front ends' readout.
  ScanMeter meter{};
  // Asked by a save once it knows its directory; false leaves everything unsaved. Unset, every
  // directory is taken (the command line; the window asks before saving onto the scanned volume).
  std::function<bool(const std::string& directory)> confirmDestination{};
  // Run once a scan has ended (finished or stopped) and listed and checked its entries (the deep
  // pass's too), just before its message: a front end shows its final readout and adds what it
  // knows of the entries, so the message box stands over a finished window.
  std::function<void()> scanEnding{};
  // The file name entry `index` is saved under, asked once per saved entry; unset or empty, the
  // entry's display name. Whoever sets it answers with a name that is safe to create.
  std::function<std::string(std::int32_t index)> fileNameOf{};
  // Advanced by every scan that starts. A scan started nested inside a stopped one's wind-down
  // reuses the chunk buffer: the outer scan sees the number change and stops using its chunk.
  std::uint64_t scanGeneration = 0;
  // How long a scan waits for a chunk that is still being read, or for the deep pass, before it
  // lets window events through again (tests that count event points wait as long as a read
  // takes).
  std::chrono::milliseconds chunkWait{10};
  // The scan's read-ahead, made by the first scan; shared by a scan started inside a stopped
  // one's wind-down, as the chunk buffer is.
  std::unique_ptr<ChunkPipeline> pipeline{};
  // Chunks that lie wholly in an image file's cached pages are searched in place instead of
  // read into the chunk buffer: the same entries, found in a fraction of the time when the
  // image was written or scanned just before. Off unless the user asks for it; a device that
  // cannot map (a block device, another platform) is read as ever.
  bool mapCachedImages = false;

  // The deep pass: whether it runs, its options, what it found, its progress and its thread
  // (carve/deep_session.h).
  DeepState deep{};

  void ProcessEvents() { events(window); }
  ChunkPipeline& Pipeline() {
    if (!pipeline) pipeline = std::make_unique<ChunkPipeline>(device);
    return *pipeline;
  }
};

}  // namespace rozodo::carve
