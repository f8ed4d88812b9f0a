#pragma once
// What the deep pass knows of a volume before it looks at any member's data: every ZIP record
// signature at a record it could read whole, gathered from the bytes the scan reads anyway
// (DeepIndexer, fed chunk by chunk), so the deep pass needs no read of its own to find them.
// Its memory is bounded: past `memoryBytes` the columns move into temporary files.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "carve/deep/index/column.h"
#include "carve/deep/index/records.h"
#include "carve/read/volume_reader.h"
#include "core/byte_buffer.h"

namespace rozodo::carve {

// No archive gives more members than the deep pass keeps in all, so the index keeps no more
// central headers of one run than that.
inline constexpr std::uint64_t kMostArchiveMembers = std::uint64_t{1} << 19;

struct IndexOptions {
  // Memory the index's records may take before they move into temporary files.
  std::size_t memoryBytes = std::size_t{48} << 20;
  // What the pass after the scan may hold in memory of an index that moved into files: the
  // scan's own buffers are given back by then, and a lookup in memory costs a load where one
  // in a file costs a page search (and a lock on every lookup once threads share it).
  std::size_t passMemoryBytes = std::size_t{96} << 20;
  // Records kept at most; past this the volume's further records are not indexed (a crafted
  // volume of nothing but headers), and the index says so.
  std::uint64_t largestRecordCount = std::uint64_t{1} << 28;
  // Central headers kept of one run (headers back to back); the rest of a longer run is
  // passed over, and the index says so. A volume of nothing but central headers is then no
  // more work to the pass than the plain scan's rejecting them.
  std::uint64_t longestCentralRun = kMostArchiveMembers;
  // Where the temporary files go; the system's temporary folder when empty.
  std::string spillDirectory;
};

struct DeepIndex {
  Column<LocalEntry> locals;
  Column<CentralEntry> centrals;
  Column<EndEntry> ends;
  Column<DescriptorEntry> descriptors;
  // ZIP64 end records and digital signatures: what may follow the last central header of a run.
  Column<std::uint64_t> closers;
  // Local header signatures whose header runs over the next sector boundary: where a cluster
  // boundary may have cut a header.
  Column<std::uint64_t> cutHeads;
  std::uint64_t indexedBytes = 0;  // the volume bytes the index was built from, from 0
  bool full = false;               // largestRecordCount was reached
  bool runCut = false;             // a run of central headers was longer than longestCentralRun
  std::string spillError;          // the temporary files could not be made or written

  bool failed() const;  // a column lost records to a file that failed
  std::string FailureText() const;
  std::size_t MemoryBytes() const;
  // The length of the descriptor whose signature the index holds at `at`, when it carries
  // `sums`. `hint`: where the last lookup of the same walk found its descriptor.
  std::optional<std::size_t> DescriptorLengthAt(std::uint64_t at, const MemberSums& sums,
                                                std::uint64_t& hint) const;
  // Reads every column back from its file when all of the records take no more than `bytes`.
  // A read that fails leaves the index failed.
  void BringBack(std::size_t bytes);
};

class DeepIndexer {
 public:
  explicit DeepIndexer(IndexOptions options = {});
  // Volume bytes [at, at + bytes.size()): the first call at 0, each next one where the one before
  // ended.
  void Feed(std::uint64_t at, core::ByteView bytes);
  // Everything is fed: the records near the end are indexed, and the index handed over.
  DeepIndex Finish();
  std::uint64_t fed() const { return fed_; }

 private:
  void IndexPositions(core::ByteView window, std::uint64_t windowAt, std::uint64_t from,
                      std::uint64_t to);
  void IndexAt(core::ByteView window, std::uint64_t windowAt, std::uint64_t at, std::uint8_t kind);
  void KeepMemoryBounded();
  // Whether `at` lies inside a header of a run of central headers cut short.
  bool InCutRun(std::uint64_t at) const {
    return at < runEnd_ && runLength_ > options_.longestCentralRun;
  }
  template <typename T>
  void Spill(Column<T>& column, std::size_t threshold);
  bool Room();

  IndexOptions options_;
  DeepIndex index_;
  std::uint64_t records_ = 0;
  std::uint64_t fed_ = 0;
  std::uint64_t indexedTo_ = 0;  // signatures before this are indexed
  // The run of central headers the last one belongs to: where its last header ends, and how
  // many it has. A header that starts inside the last one's bytes belongs to no run.
  std::uint64_t runEnd_ = 0;
  std::uint64_t runLength_ = 0;
  core::ByteBuffer tail_;  // the last bytes fed, from tailAt_ on
  std::uint64_t tailAt_ = 0;
  core::ByteBuffer seam_;
};

// The index of a whole volume read on its own (tests, fuzzing, a volume no scan read): read in
// windows of a few MiB. `stop` ends it early (the index then covers what was read).
DeepIndex IndexVolume(VolumeReader& volume, const IndexOptions& options = {},
                      const std::function<bool()>& stop = {},
                      const std::function<void(double)>& progress = {});

}  // namespace rozodo::carve
