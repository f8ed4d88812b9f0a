/*
 * Holds each archive entry either whole in memory or as four runs of raw records in one temporary
 * file, and keeps a summary in memory either way. Add and Replace both go through Put, which picks
 * the place by the memory still free; Write only appends, so an entry's place in the file never
 * changes. Load and Pieces read back by the offset and counts kept in the slot. The running total
 * of held bytes has to match the entries in memory, so whatever moves or drops a slot corrects it.
 */
#include "carve/deep/entry_store.h"

#include <type_traits>
#include <utility>

#include "carve/deep/writer.h"

namespace rozodo::carve {

namespace {

// The file holds the records as they lie in memory: it is this process's own, read back by the
// build that wrote it.
static_assert(std::is_trivially_copyable_v<DeepMember>);
static_assert(std::is_trivially_copyable_v<ByteRange>);

template <class T>
std::uint64_t BytesOf(const std::vector<T>& v) {
  return static_cast<std::uint64_t>(v.size()) * sizeof(T);
}

}  // namespace

DeepSummary SummaryOf(const DeepEntry& entry) {
  return {entry.fragments, entry.health, entry.intact, entry.exact, DeepArchiveBytes(entry)};
}

DeepEntryStore::DeepEntryStore(std::size_t memoryBytes, std::string directory)
    : memoryBytes_(memoryBytes), directory_(std::move(directory)) {}

// Counts sizes, not capacities, so an entry gives the same number when it is added to the total
// and when it is taken off again.
std::size_t DeepEntryStore::HeldBytes(const DeepEntry& e) {
  return sizeof(DeepEntry) +
         static_cast<std::size_t>(BytesOf(e.members) + BytesOf(e.pieces) + BytesOf(e.fragments)) +
         e.pool.size() + e.comment.size();
}

bool DeepEntryStore::Add(DeepEntry entry) {
  Slot slot;
  if (!Put(slot, std::move(entry))) return false;
  slots_.push_back(std::move(slot));
  return true;
}

bool DeepEntryStore::Replace(std::size_t k, DeepEntry entry) {
  Slot slot;
  // The old entry's room is given up first so that the new one may use it: with a limit of 100, 90
  // held and 40 of them this entry's, a new one of 45 fits (50 + 45), where 90 + 45 would send it
  // to the file.
  if (slots_[k].held) heldBytes_ -= HeldBytes(*slots_[k].held);
  if (!Put(slot, std::move(entry))) {
    if (slots_[k].held) heldBytes_ += HeldBytes(*slots_[k].held);
    return false;
  }
  // What the entry took in the file before stays there unread: a check replaces an entry once.
  slots_[k] = std::move(slot);
  return true;
}

void DeepEntryStore::Keep(const std::vector<std::size_t>& order) {
  std::vector<Slot> kept;
  kept.reserve(order.size());
  // Moving empties the old slot, so an index given twice would yield a second slot that holds
  // nothing and passes for one in the file.
  for (const std::size_t k : order) kept.push_back(std::move(slots_[k]));
  heldBytes_ = 0;
  for (const Slot& s : kept) {
    if (s.held) heldBytes_ += HeldBytes(*s.held);
  }
  slots_ = std::move(kept);
}

bool DeepEntryStore::Put(Slot& slot, DeepEntry entry) {
  // Taken before the entry is moved from; for an entry that goes to the file, this is the only
  // copy of its fragments, health and flags.
  slot.summary = SummaryOf(entry);
  const std::size_t bytes = HeldBytes(entry);
  if (heldBytes_ + bytes <= memoryBytes_) {
    heldBytes_ += bytes;
    slot.held = std::make_unique<DeepEntry>(std::move(entry));
    return true;
  }
  return Write(entry, slot.stored);
}

bool DeepEntryStore::Write(const DeepEntry& entry, Stored& stored) {
  if (!file_) {
    std::string error;
    file_ = SpillFile::Create(directory_, error);
    if (!file_) {
      error_ = error;
      return false;
    }
  }
  // Members and pieces are kept as record counts, pool and comment as byte counts.
  stored = {fileEnd_, entry.members.size(), entry.pieces.size(), entry.pool.size(),
            entry.comment.size()};
  std::uint64_t at = fileEnd_;
  auto put = [&](const void* bytes, std::uint64_t count) {
    if (count == 0) return true;
    if (!file_->WriteAt(at, bytes, static_cast<std::size_t>(count))) return false;
    at += count;
    return true;
  };
  if (!put(entry.members.data(), BytesOf(entry.members)) ||
      !put(entry.pieces.data(), BytesOf(entry.pieces)) ||
      !put(entry.pool.data(), entry.pool.size()) ||
      !put(entry.comment.data(), entry.comment.size())) {
    error_ = file_->error();
    return false;
  }
  // Moved on only once all four runs are written, so after a failure the next entry overwrites the
  // partial one.
  fileEnd_ = at;
  return true;
}

std::optional<DeepEntry> DeepEntryStore::Load(std::size_t k) {
  const Slot& slot = slots_[k];
  // A copy: the store keeps its own, and changes reach it only through Replace.
  if (slot.held) return *slot.held;
  const Stored& s = slot.stored;
  DeepEntry e;
  e.fragments = slot.summary.fragments;
  e.health = slot.summary.health;
  e.intact = slot.summary.intact;
  e.exact = slot.summary.exact;
  // The sizes must be set before reading, since the reads below take their lengths from these
  // vectors and must follow the order Write used.
  e.members.resize(static_cast<std::size_t>(s.members));
  e.pieces.resize(static_cast<std::size_t>(s.pieces));
  e.pool.resize(static_cast<std::size_t>(s.poolBytes));
  e.comment.resize(static_cast<std::size_t>(s.commentBytes));
  std::uint64_t at = s.at;
  auto get = [&](void* bytes, std::uint64_t count) {
    if (count == 0) return true;
    if (!file_->ReadAt(at, bytes, static_cast<std::size_t>(count))) return false;
    at += count;
    return true;
  };
  if (!get(e.members.data(), BytesOf(e.members)) || !get(e.pieces.data(), BytesOf(e.pieces)) ||
      !get(e.pool.data(), e.pool.size()) || !get(e.comment.data(), e.comment.size())) {
    error_ = file_->error();
    return std::nullopt;
  }
  return e;
}

std::optional<std::vector<ByteRange>> DeepEntryStore::Pieces(std::size_t k) {
  const Slot& slot = slots_[k];
  if (slot.held) return slot.held->pieces;
  const Stored& s = slot.stored;
  std::vector<ByteRange> pieces(static_cast<std::size_t>(s.pieces));
  // The pieces start right after the members: for an entry at 1000 with 3 members, at 1000 + 3 *
  // sizeof(DeepMember).
  if (!pieces.empty() && !file_->ReadAt(s.at + s.members * sizeof(DeepMember), pieces.data(),
                                        static_cast<std::size_t>(BytesOf(pieces)))) {
    error_ = file_->error();
    return std::nullopt;
  }
  return pieces;
}

}  // namespace rozodo::carve
