#pragma once
// The scan's chunk reads, one chunk ahead of the search. A reader thread of its own fills one
// buffer while the window thread searches and walks the chunk in the other, so the disk is
// never idle while the window works and the window never waits for a whole read at once: it
// asks for the next chunk with a short timeout and processes window events between asks.
//
// The reads are the scan's own: one read of a whole chunk (51,200,000 bytes) per chunk on a
// healthy volume, and behind a failure the rescue reader's reads around the bad sectors; in
// order, from the run's first sector until the end sector; a chunk is read no sooner than the
// window has handed back the buffer of the chunk before the one it is on. A rescue under way
// ends when its run does.
//
// A run may ask for cached chunks to be mapped instead: a chunk that lies wholly in an image
// file's cached pages is then searched where it lies, with no read and no copy, and the others
// are read as above. Copying a page-cached chunk costs more than searching it.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "carve/read/rescue_read.h"
#include "core/byte_buffer.h"
#include "disk/device_port.h"
#include "disk/disk_error.h"

namespace rozodo::carve {

class ChunkPipeline {
 public:
  struct Chunk {
    core::ByteView bytes;  // empty when the volume could not be opened
    std::int64_t firstSector = 0;
    const RescueResult* read = nullptr;  // what the reading met; valid as long as `bytes`
    // Why the volume could not be opened, or why the chunk's last failed read failed.
    disk::DiskError error;
    // Set when the bytes are the image file's own cached pages rather than a read: once done
    // with them, ask whether they were lost meanwhile. Valid as long as `bytes`.
    const disk::MappedBytes* mapped = nullptr;
  };

  // `device` must outlive the pipeline.
  explicit ChunkPipeline(disk::DevicePort& device);
  // Waits for a read still under way, so the device and the buffers outlive the reader.
  ~ChunkPipeline();
  ChunkPipeline(const ChunkPipeline&) = delete;
  ChunkPipeline& operator=(const ChunkPipeline&) = delete;

  // Begins a run: the chunks of `driveLetter` from `firstSector` on, every 100000 sectors,
  // those that begin below `endSector`. Whatever an earlier run read or is still reading is
  // dropped.
  // `mapCached`: chunks wholly in the page cache are mapped rather than read.
  void Start(std::string driveLetter, std::int64_t firstSector, std::int64_t endSector,
             RescueLimits limits = {}, bool mapCached = false);
  // The run's chunk at `firstSector`, once read: waits for it up to `timeout` and gives nothing
  // when it has not come by then. Its bytes stay valid until the next call of Next, Start or
  // Cancel; asking for the next chunk hands this one's buffer back to the reader.
  std::optional<Chunk> Next(std::int64_t firstSector, std::chrono::milliseconds timeout);
  // Ends the run: no further chunk is read; a read under way finishes in the background and
  // its bytes are dropped.
  void Cancel();
  // Gives back the memory of the chunk buffers no read is filling (after a run, while other
  // work goes on); the next run allocates them again.
  void ReleaseBuffers();

 private:
  enum class SlotState { kFree, kFilling, kReady, kHandedOut };
  struct Slot {
    core::ByteBuffer storage;       // the reader's while kFilling, the caller's while kHandedOut
    std::span<std::uint8_t> bytes;  // the chunk: storage from its first page boundary on
    disk::MappedBytesPtr mapped;    // the chunk in place instead, when it was mapped
    SlotState state = SlotState::kFree;
    std::uint64_t run = 0;
    std::int64_t firstSector = 0;
    RescueResult read;
    disk::DiskError error;
  };

  void ReadLoop();
  // A free slot for the run's next chunk; none when the run has no chunk left. Under the lock.
  Slot* SlotToFill();
  // Frees the slots a new run or the end of a run no longer needs. Under the lock.
  void DropChunks();
  // Under the lock. A mapping freed is retired: the reader thread unmaps it, since unmapping
  // 51 MB costs the window thread milliseconds.
  void Free(Slot& slot);
  // Whether the run `run` still wants its chunk (a rescue read asks between its reads).
  bool Wanted(std::uint64_t run);

  disk::DevicePort& device_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Slot, 2> slots_;
  std::uint64_t run_ = 0;
  bool active_ = false;
  std::string driveLetter_;
  std::int64_t nextSector_ = 0;
  std::int64_t endSector_ = 0;
  RescueLimits limits_;
  bool mapCached_ = false;
  std::vector<disk::MappedBytesPtr> retired_;  // freed mappings the reader has yet to unmap
  bool quit_ = false;
  std::thread reader_;  // started by the first run
};

}  // namespace rozodo::carve
