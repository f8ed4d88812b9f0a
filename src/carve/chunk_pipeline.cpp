/*
 * Reads a run's chunks ahead on a second thread while the caller works on the one it was handed. A
 * slot goes from free to filling, ready and handed out, and is freed again by the next call of
 * Next; mutex_ guards these states and changed_ wakes whichever side is waiting. Start and Cancel
 * both advance run_, which is how a chunk read for an earlier run is recognised and dropped.
 */
#include "carve/chunk_pipeline.h"

#include "carve/chunk_buffer.h"
#include "core/constants.h"

namespace rozodo::carve {

ChunkPipeline::ChunkPipeline(disk::DevicePort& device) : device_(device) {}

// The flag is set under the lock so that the reader cannot miss it between testing its condition
// and going to sleep. The join lasts until a read in progress returns.
ChunkPipeline::~ChunkPipeline() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
}

// Callers hold mutex_. A handed-out chunk is freed as well, so the reader may refill its buffer
// from then on.
void ChunkPipeline::DropChunks() {
  for (Slot& slot : slots_) {
    // A slot being filled is the reader's until its read returns; it drops it then.
    if (slot.state == SlotState::kReady || slot.state == SlotState::kHandedOut) {
      slot.state = SlotState::kFree;
    }
  }
}

void ChunkPipeline::Start(std::string driveLetter, std::int64_t firstSector,
                          std::int64_t endSector) {
  {
    const std::lock_guard lock(mutex_);
    ++run_;
    active_ = true;
    driveLetter_ = std::move(driveLetter);
    nextSector_ = firstSector;
    endSector_ = endSector;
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

std::optional<ChunkPipeline::Chunk> ChunkPipeline::Next(std::int64_t firstSector,
                                                        std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  bool handedBack = false;
  for (Slot& slot : slots_) {
    if (slot.state == SlotState::kHandedOut) {
      slot.state = SlotState::kFree;
      handedBack = true;
    }
  }
  // The reader may be asleep for want of a free slot; wait_for below releases the lock so that it
  // can take this one.
  if (handedBack) changed_.notify_all();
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
  return Chunk{ready->buffer, ready->firstSector, ready->outcome, ready->error};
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
    // The condition leaves the slot it found in `slot`. The lock stays held until the slot is
    // marked as filling, so nothing can change it in between.
    changed_.wait(lock, [&] { return quit_ || (slot = SlotToFill()) != nullptr; });
    if (quit_) return;
    slot->state = SlotState::kFilling;
    slot->run = run_;
    slot->firstSector = nextSector_;
    nextSector_ += core::kSectorsPerChunk;
    // Copied because Start may replace driveLetter_ while the lock is released for the read.
    const std::string driveLetter = driveLetter_;
    lock.unlock();

    ReserveChunkBuffer(slot->buffer);
    const disk::ReadOutcome outcome = disk::ReadVolumeSectorsInto(
        device_, driveLetter, slot->firstSector, core::kChunkBytes, slot->buffer);
    disk::DiskError error;
    if (outcome != disk::ReadOutcome::kOk) error = device_.LastError();

    lock.lock();
    if (slot->run == run_ && active_) {
      slot->state = SlotState::kReady;
      slot->outcome = outcome;
      slot->error = std::move(error);
    } else {
      slot->state = SlotState::kFree;  // read for a run that has ended: dropped
    }
    changed_.notify_all();
  }
}

}  // namespace rozodo::carve
