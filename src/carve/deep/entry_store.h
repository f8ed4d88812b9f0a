#pragma once
// The deep pass's entries, from the pass that makes them until the list forgets them. A large
// disk of archives gives thousands of entries and millions of members, more than a scan's
// memory may hold, while a user saves or previews a few of them. So past `memoryBytes` an
// entry's members, their names, extra fields and records go to a temporary file of the store's
// own (SpillFile: made exclusively, gone with the store or the process), and only its summary
// stays in memory; a save or a preview loads the entry back. Entries that fit stay in memory
// whole.
//
// Not shared among threads: the pass fills it on its own thread, and hands it over whole.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "carve/deep/findings.h"
#include "carve/deep/index/spill_file.h"

namespace rozodo::carve {

// What the list tells of `entry`, its saved file's length worked out once.
DeepSummary SummaryOf(const DeepEntry& entry);

class DeepEntryStore {
 public:
  // `directory`: where the file goes, the system's temporary folder when empty.
  explicit DeepEntryStore(std::size_t memoryBytes = std::size_t{32} << 20,
                          std::string directory = {});
  DeepEntryStore(DeepEntryStore&&) noexcept = default;
  DeepEntryStore& operator=(DeepEntryStore&&) noexcept = default;

  // Keeps `entry` after the others. False when it had to go to the file and could not be
  // written there (error() says why); it is then not kept.
  bool Add(DeepEntry entry);
  // Puts `entry` in the place of the k-th (a check changed its members' health). False, and
  // the k-th kept as it was, when the file could not be written.
  bool Replace(std::size_t k, DeepEntry entry);
  // Keeps only the entries at `order` (each at most once), in that order.
  void Keep(const std::vector<std::size_t>& order);

  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  const DeepSummary& Summary(std::size_t k) const { return slots_[k].summary; }
  // The whole k-th entry; nothing when its file could not be read (error()).
  std::optional<DeepEntry> Load(std::size_t k);
  // The k-th entry's members' records, member after member (DeepEntry::pieces), read without
  // its names.
  std::optional<std::vector<ByteRange>> Pieces(std::size_t k);
  const std::string& error() const { return error_; }

 private:
  // Where an entry's members, records, pool and comment lie in the file, one after the other.
  struct Stored {
    std::uint64_t at = 0;
    std::uint64_t members = 0;
    std::uint64_t pieces = 0;
    std::uint64_t poolBytes = 0;
    std::uint64_t commentBytes = 0;
  };
  struct Slot {
    DeepSummary summary;
    std::unique_ptr<DeepEntry> held;  // nothing: the entry is in the file, at `stored`
    Stored stored;
  };

  static std::size_t HeldBytes(const DeepEntry& e);
  // Holds `entry` in the slot, in memory when the store has room, else in the file.
  bool Put(Slot& slot, DeepEntry entry);
  bool Write(const DeepEntry& entry, Stored& stored);

  std::size_t memoryBytes_;
  std::string directory_;
  std::vector<Slot> slots_;
  std::unique_ptr<SpillFile> file_;
  std::uint64_t fileEnd_ = 0;
  std::size_t heldBytes_ = 0;
  std::string error_;
};

}  // namespace rozodo::carve
