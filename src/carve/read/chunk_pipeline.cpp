#include "carve/read/chunk_pipeline.h"

#include <cstdint>

#include "core/constants.h"
#include "disk/sector_reader.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace rozodo::carve {

namespace {

void AdviseHugePages([[maybe_unused]] std::uint8_t* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  // Only advice: where the kernel declines, the buffer works the same with small pages.
  if (last > first) madvise(data + (first - begin), last - first, MADV_HUGEPAGE);
#endif
}

// Gives `buffer` room for `bytes` (a whole chunk and a little more to start it on a page
// boundary) unless it has it already. On Linux the memory is asked for in huge pages: faulting
// in 51,200,000 bytes page by page costs more than reading several chunks from the page cache.
void ReserveChunkBuffer(core::ByteBuffer& buffer, std::size_t bytes) {
  if (buffer.capacity() >= bytes) return;
  core::ByteBuffer fresh;
  fresh.reserve(bytes);
  AdviseHugePages(fresh.data(), fresh.capacity());
  buffer.swap(fresh);
}

// Chunks start on a page boundary: a block device reads them around the page cache then.
constexpr std::size_t kPage = 4096;

std::span<std::uint8_t> PageAlignedChunk(core::ByteBuffer& storage) {
  if (storage.size() < core::kChunkBytes + kPage) {
    ReserveChunkBuffer(storage, core::kChunkBytes + kPage);
    storage.resize(core::kChunkBytes + kPage);
  }
  const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
  const std::size_t skip = (kPage - address % kPage) % kPage;
  return std::span<std::uint8_t>(storage).subspan(skip, core::kChunkBytes);
}

}  // namespace

ChunkPipeline::ChunkPipeline(disk::DevicePort& device) : device_(device) {}

ChunkPipeline::~ChunkPipeline() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
}

void ChunkPipeline::Free(Slot& slot) {
  slot.state = SlotState::kFree;
  if (slot.mapped) retired_.push_back(std::move(slot.mapped));
}

void ChunkPipeline::DropChunks() {
  for (Slot& slot : slots_) {
    // A slot being filled is the reader's until its read returns; it drops it then.
    if (slot.state == SlotState::kReady || slot.state == SlotState::kHandedOut) Free(slot);
  }
}

void ChunkPipeline::Start(std::string driveLetter, std::int64_t firstSector, std::int64_t endSector,
                          RescueLimits limits, bool mapCached) {
  {
    const std::lock_guard lock(mutex_);
    ++run_;
    active_ = true;
    driveLetter_ = std::move(driveLetter);
    nextSector_ = firstSector;
    endSector_ = endSector;
    limits_ = limits;
    mapCached_ = mapCached;
    DropChunks();
    if (!reader_.joinable()) reader_ = std::thread(&ChunkPipeline::ReadLoop, this);
  }
  changed_.notify_all();
}

void ChunkPipeline::Cancel() {
  {
    const std::lock_guard lock(mutex_);
    ++run_;
    active_ = false;
    DropChunks();
  }
  changed_.notify_all();
}

void ChunkPipeline::ReleaseBuffers() {
  const std::lock_guard lock(mutex_);
  for (Slot& slot : slots_) {
    if (slot.state != SlotState::kFree) continue;
    core::ByteBuffer().swap(slot.storage);
    slot.bytes = {};
  }
}

std::optional<ChunkPipeline::Chunk> ChunkPipeline::Next(std::int64_t firstSector,
                                                        std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  bool handedBack = false;
  for (Slot& slot : slots_) {
    if (slot.state == SlotState::kHandedOut) {
      Free(slot);
      handedBack = true;
    }
  }
  if (handedBack) changed_.notify_all();  // the reader may fill it, and unmaps what it held
  Slot* ready = nullptr;
  changed_.wait_for(lock, timeout, [&] {
    for (Slot& slot : slots_) {
      if (slot.state == SlotState::kReady && slot.run == run_ && slot.firstSector == firstSector) {
        ready = &slot;
        return true;
      }
    }
    return false;
  });
  if (ready == nullptr) return std::nullopt;
  ready->state = SlotState::kHandedOut;
  // A volume that could not be opened gives an empty chunk, as a whole-chunk read does.
  core::ByteView bytes = ready->read.opened ? core::ByteView(ready->bytes) : core::ByteView();
  if (ready->mapped) bytes = ready->mapped->bytes();
  return Chunk{bytes, ready->firstSector, &ready->read, ready->error, ready->mapped.get()};
}

bool ChunkPipeline::Wanted(std::uint64_t run) {
  const std::lock_guard lock(mutex_);
  return run == run_ && active_ && !quit_;
}

ChunkPipeline::Slot* ChunkPipeline::SlotToFill() {
  if (!active_ || nextSector_ >= endSector_) return nullptr;
  for (Slot& slot : slots_) {
    if (slot.state == SlotState::kFree) return &slot;
  }
  return nullptr;
}

void ChunkPipeline::ReadLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    Slot* slot = nullptr;
    changed_.wait(lock,
                  [&] { return quit_ || !retired_.empty() || (slot = SlotToFill()) != nullptr; });
    if (quit_) return;
    if (!retired_.empty()) {
      std::vector<disk::MappedBytesPtr> unmapping;
      unmapping.swap(retired_);
      lock.unlock();
      unmapping.clear();
      lock.lock();
      continue;
    }
    slot->state = SlotState::kFilling;
    slot->run = run_;
    slot->firstSector = nextSector_;
    nextSector_ += core::kSectorsPerChunk;
    const std::string driveLetter = driveLetter_;
    const RescueLimits limits = limits_;
    const bool mapCached = mapCached_;
    const std::uint64_t run = run_;
    lock.unlock();

    // Only a whole chunk is mapped: the volume's last one, short, is read as ever.
    disk::MappedBytesPtr mapped;
    if (mapCached) {
      mapped =
          disk::MapCachedVolumeSectors(device_, driveLetter, slot->firstSector, core::kChunkBytes);
    }
    RescueResult read;
    disk::DiskError error;
    if (mapped) {
      read.reads = 1;  // stands for the chunk's one read, which it delivered whole
    } else {
      slot->bytes = PageAlignedChunk(slot->storage);
      // Behind bad sectors the reading goes on around them, read by read; it ends early when
      // the run is over (a Stop, a close or a newer scan), and the chunk is dropped then.
      read = ReadSectorsRescuing(device_, driveLetter, slot->firstSector, slot->bytes, limits,
                                 [this, run] { return Wanted(run); });
      // Taken on this thread: the device keeps each thread's last error apart.
      if (!read.opened || read.failedReads > 0) error = device_.LastError();
    }

    lock.lock();
    if (slot->run == run_ && active_) {
      slot->state = SlotState::kReady;
      slot->read = std::move(read);
      slot->error = std::move(error);
      slot->mapped = std::move(mapped);
    } else {
      Free(*slot);  // read for a run that has ended: dropped
      if (mapped) retired_.push_back(std::move(mapped));
    }
    changed_.notify_all();
  }
}

}  // namespace rozodo::carve
