#pragma once
// The central directories of a volume, from its index: runs of central headers that follow one
// another, each whole (the last one followed by a record, not by foreign bytes), and the end
// records that lead to them. A directory is one run, with the end record that names it when
// one does; a run no end record leads to is a directory whose tail was lost.
#include <cstdint>
#include <optional>

#include "carve/deep/index/deep_index.h"

namespace rozodo::carve {

struct DirectoryRef {
  std::uint64_t at = 0;            // the first central header
  std::uint64_t firstCentral = 0;  // its index in the index's centrals
  std::uint64_t count = 0;         // central headers in the run
  std::uint64_t entriesEnd = 0;    // the byte after the last of them
  std::uint64_t end = UINT64_MAX;  // the end record's index in the index's ends, if one leads here

  bool HasEnd() const { return end != UINT64_MAX; }
};

// A directory with what its end record says.
struct DirectoryView {
  DirectoryRef ref;
  std::optional<EndEntry> end;

  // Where the archive starts by the directory's own offset; nothing when that lies before the
  // volume's first byte or no end record gives the offset.
  std::optional<std::uint64_t> RecordedBase() const {
    if (!end || end->directoryOffset > ref.at) return std::nullopt;
    return ref.at - end->directoryOffset;
  }
  // Every entry the end record announces was read, and the headers end where it begins.
  bool Complete() const {
    return end && ref.count == end->entries && ref.entriesEnd == end->recordsAt;
  }
  // The byte after the end record's comment, or after the last header without one.
  std::uint64_t End() const { return end ? end->End() : ref.entriesEnd; }
};

// The directories: first those the end records lead to (in the end records' order), then the
// runs none leads to (in volume order). Spilled beside the index once it is large.
Column<DirectoryRef> FindDirectories(const DeepIndex& index, const IndexOptions& options,
                                     std::string& spillError);

DirectoryView ViewOf(const DeepIndex& index, const DirectoryRef& ref);

}  // namespace rozodo::carve
