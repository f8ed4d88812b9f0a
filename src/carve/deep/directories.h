#pragma once
// The central directories of a volume, from its index: runs of central headers that follow one
// another, each whole (the last one followed by a record, not by foreign bytes), and the end
// records that lead to them. A directory is one run, with the end record that names it when
// one does; a run no end record leads to is a directory whose tail was lost. A directory that
// a cluster boundary cut lies in two runs: the head where the directory starts, ending in the
// first bytes of a header cut at a sector boundary, and the tail, beginning with that header's
// rest and ending at the end record; the end record's size and count fix which runs they are.
// Cut more often, it lies in more: between head and tail, middle pieces of whole sectors, each
// beginning with the rest of one cut header and ending in the first bytes of the next.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "carve/deep/index/deep_index.h"
#include "carve/read/volume_reader.h"
#include "carve/zip/central_header.h"

namespace rozodo::carve {

struct DirectoryRef {
  std::uint64_t at = 0;            // the first central header
  std::uint64_t firstCentral = 0;  // its index in the index's centrals
  std::uint64_t count = 0;         // central headers in the (first) run
  std::uint64_t entriesEnd = 0;    // the byte after the last of them (of the tail, when split)
  std::uint64_t end = UINT64_MAX;  // the end record's index in the index's ends, if one leads here
  // A directory in two pieces: the tail's headers in the index, the header read across the cut
  // (into Directories::spliced; none when the cut fell between two headers), where the first
  // piece ends and where the second begins.
  std::uint64_t tailFirst = 0;
  std::uint64_t tailCount = 0;
  std::uint32_t spliced = UINT32_MAX;
  std::uint64_t headEnd = 0;
  std::uint64_t tailStart = 0;
  // The middle pieces between head and tail, in order: Directories::middles from middleFirst.
  std::uint32_t middleFirst = 0;
  std::uint32_t middleCount = 0;

  bool HasEnd() const { return end != UINT64_MAX; }
  bool Split() const { return headEnd != 0; }
};

// A central header read across a cut, which the index (built from whole headers) does not hold.
struct SplicedCentral {
  CentralEntry entry;
  CentralRecord record;
};

// A piece of a directory between its head and its tail: [begin, end), whole sectors, holding the
// rest of the header cut before it, whole headers (`count` of them from `firstCentral` in the
// index) and the first bytes of the header cut at its end (into Directories::spliced; none when
// the cut fell between two headers).
struct MiddlePiece {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t firstCentral = 0;
  std::uint64_t count = 0;
  std::uint32_t spliced = UINT32_MAX;
};

// A directory with what its end record says.
struct DirectoryView {
  DirectoryRef ref;
  std::optional<EndEntry> end;
  const DeepIndex* index = nullptr;
  const SplicedCentral* spliced = nullptr;  // the header cut at the head's end
  std::span<const MiddlePiece> middles;
  const std::vector<SplicedCentral>* allSpliced = nullptr;

  // Its entries: the first run's, the spliced one, each middle piece's and the one spliced
  // after it, the tail's.
  std::uint64_t Count() const;
  CentralEntry Entry(std::uint64_t i) const;
  // The first `count` entries, read a page at a time.
  void Entries(std::uint64_t count, std::vector<CentralEntry>& out) const;
  // The header read across a cut that entry `i` is, if it is one.
  const SplicedCentral* SplicedAt(std::uint64_t i) const;

  // Where the archive starts by the directory's own offset; nothing when that lies before the
  // volume's first byte or no end record gives the offset.
  std::optional<std::uint64_t> RecordedBase() const {
    if (!end || end->directoryOffset > ref.at) return std::nullopt;
    return ref.at - end->directoryOffset;
  }
  // Every entry the end record announces was read, and the headers end where it begins.
  bool Complete() const {
    return end && Count() == end->entries && ref.entriesEnd == end->recordsAt;
  }
  // The byte after the end record's comment, or after the last header without one.
  std::uint64_t End() const { return end ? end->End() : ref.entriesEnd; }
  // The directory's own bytes through its end record, in order: one range, or more when split.
  std::vector<ByteRange> Pieces() const;

 private:
  // The entries' runs in order: each a run of indexed headers, then the header spliced after it.
  template <typename Visit>
  void Parts(Visit visit) const;
  // Where entry `i` is: a header of the index, or one read across a cut.
  struct Place {
    std::uint64_t central = 0;
    const SplicedCentral* spliced = nullptr;
  };
  Place Locate(std::uint64_t i) const;
};

struct Directories {
  // First those the end records lead to (in the end records' order), then the runs none leads
  // to (in volume order). Spilled beside the index once it is large.
  Column<DirectoryRef> refs;
  std::vector<SplicedCentral> spliced;
  std::vector<MiddlePiece> middles;

  DirectoryView View(const DeepIndex& index, const DirectoryRef& ref) const;
};

// `volume` is read only for the headers a cut split (a few bytes each).
Directories FindDirectories(const DeepIndex& index, VolumeReader& volume,
                            const IndexOptions& options, std::string& spillError);

}  // namespace rozodo::carve
