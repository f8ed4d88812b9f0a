#include "carve/deep/index/deep_index.h"

#include <algorithm>
#include <cstring>

#include "carve/deep/index/name_key.h"
#include "carve/zip/central_header.h"
#include "carve/zip/end_record.h"
#include "carve/zip/local_header.h"
#include "core/constants.h"

namespace rozodo::carve {

namespace {

// The most bytes a record reaches past its signature's first byte (a central header with the
// longest name, extra fields and comment), and before it (the ZIP64 end record and locator that
// stand before an end record).
constexpr std::uint64_t kAfter = kCentralHeaderFixedBytes + std::uint64_t{3} * 65535 + 64;
constexpr std::uint64_t kBefore = kZip64LocatorBytes + kZip64EndRecordFixedBytes;
constexpr std::uint64_t kKeep = kAfter + kBefore;
constexpr std::uint64_t kSector = core::kSectorBytes;

enum Kind : std::uint8_t { kLocal = 1, kCentral, kEnd, kDescriptor, kCloser };

std::uint8_t KindAt(const std::uint8_t* p) {
  if (p[0] != 'P' || p[1] != 'K') return 0;
  if (p[2] == 3 && p[3] == 4) return kLocal;
  if (p[2] == 1 && p[3] == 2) return kCentral;
  if (p[2] == 5 && p[3] == 6) return kEnd;
  if (p[2] == 7 && p[3] == 8) return kDescriptor;
  if ((p[2] == 6 && p[3] == 6) || (p[2] == 5 && p[3] == 5)) return kCloser;
  return 0;
}

// A local header here may have been cut by a cluster boundary: it runs over the next sector
// boundary (its fixed fields do, or its whole length as they give it).
bool MayBeCut(core::ByteView bytes, std::uint64_t at) {
  const std::uint64_t kept = (at / kSector + 1) * kSector - at;
  if (kept < kLocalHeaderFixedBytes) return true;
  const std::optional<LocalHeader> fixed = ParseLocalHeader(bytes);
  return fixed && PlausibleLocalHeader(*fixed) && fixed->Length() > kept;
}

}  // namespace

bool DeepIndex::failed() const {
  return !spillError.empty() || locals.failed() || centrals.failed() || ends.failed() ||
         descriptors.failed() || closers.failed() || cutHeads.failed();
}

std::string DeepIndex::FailureText() const {
  if (!spillError.empty()) return spillError;
  for (const std::string* e : {&locals.error(), &centrals.error(), &ends.error(),
                               &descriptors.error(), &closers.error(), &cutHeads.error()}) {
    if (!e->empty()) return *e;
  }
  return {};
}

std::size_t DeepIndex::MemoryBytes() const {
  return locals.MemoryBytes() + centrals.MemoryBytes() + ends.MemoryBytes() +
         descriptors.MemoryBytes() + closers.MemoryBytes() + cutHeads.MemoryBytes();
}

std::optional<std::size_t> DeepIndex::DescriptorLengthAt(std::uint64_t at, const MemberSums& sums,
                                                         std::uint64_t& hint) const {
  const std::uint64_t d = descriptors.FindFrom(at, hint);
  if (d >= descriptors.size()) return std::nullopt;
  const DescriptorEntry e = descriptors[d];
  return DataDescriptorLength(core::ByteView(e.bytes, e.available), sums);
}

void DeepIndex::BringBack(std::size_t bytes) {
  const std::uint64_t all = locals.RecordBytes() + centrals.RecordBytes() + ends.RecordBytes() +
                            descriptors.RecordBytes() + closers.RecordBytes() +
                            cutHeads.RecordBytes();
  const bool anySpilled = locals.spilled() || centrals.spilled() || ends.spilled() ||
                          descriptors.spilled() || closers.spilled() || cutHeads.spilled();
  if (!anySpilled || all > bytes) return;
  locals.Unspill();
  centrals.Unspill();
  ends.Unspill();
  descriptors.Unspill();
  closers.Unspill();
  cutHeads.Unspill();
}

DeepIndexer::DeepIndexer(IndexOptions options) : options_(std::move(options)) {}

bool DeepIndexer::Room() {
  if (records_ >= options_.largestRecordCount) {
    index_.full = true;
    return false;
  }
  ++records_;
  return true;
}

void DeepIndexer::IndexAt(core::ByteView window, std::uint64_t windowAt, std::uint64_t at,
                          std::uint8_t kind) {
  // Whatever lies inside the bytes of a run cut short goes with it, whichever chunk brings it.
  if (InCutRun(at)) return;
  const auto offset = static_cast<std::size_t>(at - windowAt);
  const core::ByteView bytes = window.subspan(offset);
  switch (kind) {
    case kLocal: {
      if (MayBeCut(bytes, at) && Room()) index_.cutHeads.Append(at);
      const std::optional<LocalHeaderSpan> h = ParseLocalHeaderSpan(bytes);
      if (!h || !PlausibleLocalHeaderSpan(*h) || !Room()) return;
      LocalEntry e;
      e.at = at;
      e.nameKey = NameKey(h->name);
      e.values = h->values;
      e.nameLength = static_cast<std::uint16_t>(h->name.size());
      e.extraLength = static_cast<std::uint16_t>(h->extra.size());
      e.zip64 = h->zip64;
      index_.locals.Append(e);
      return;
    }
    case kCentral: {
      // A header parses when its length does and it lies whole in the bytes: only that is
      // asked of the headers of a run cut short.
      const std::optional<std::size_t> length = CentralHeaderLength(bytes);
      if (!length || bytes.size() < *length) return;
      if (at >= runEnd_) {
        runLength_ = at == runEnd_ ? runLength_ + 1 : 1;
        runEnd_ = at + *length;
      }
      if (runLength_ > options_.longestCentralRun) {
        index_.runCut = true;
        return;
      }
      const std::optional<CentralHeaderSpan> h = ParseCentralHeaderSpan(bytes);
      if (!h || !Room()) return;
      CentralEntry e;
      e.at = at;
      e.nameKey = NameKey(h->name);
      e.values = h->values;
      e.localOffset = h->localOffset;
      e.length = static_cast<std::uint32_t>(h->Length());
      e.versionMadeBy = h->versionMadeBy;
      e.nameLength = static_cast<std::uint16_t>(h->name.size());
      index_.centrals.Append(e);
      return;
    }
    case kEnd: {
      const std::optional<EndRecord> end = ParseEndRecord(bytes);
      // The comment must lie whole on the volume: a record cut by the volume's end is no end.
      if (!end || bytes.size() < end->Length()) return;
      EndEntry e;
      e.at = at;
      e.recordsAt = at;
      e.entries = end->entries;
      e.directorySize = end->directorySize;
      e.directoryOffset = end->directoryOffset;
      e.length = static_cast<std::uint32_t>(end->Length());
      e.commentLength = static_cast<std::uint16_t>(end->commentLength);
      if (offset >= kBefore) {
        const core::ByteView before = window.subspan(offset - kBefore, kBefore);
        const std::optional<Zip64EndRecord> zip64 = ParseZip64EndRecord(before);
        if (SignatureAt(before, kZip64EndRecordFixedBytes) == kZip64EndLocatorSignature && zip64) {
          e.recordsAt = at - kBefore;
          if (e.entries == kCountInZip64) e.entries = zip64->entries;
          if (e.directorySize == kValueInZip64) e.directorySize = zip64->directorySize;
          if (e.directoryOffset == kValueInZip64) e.directoryOffset = zip64->directoryOffset;
        }
      }
      if (Room()) index_.ends.Append(e);
      return;
    }
    case kDescriptor: {
      if (!Room()) return;
      DescriptorEntry e;
      e.at = at;
      e.available = static_cast<std::uint8_t>(std::min<std::size_t>(sizeof e.bytes, bytes.size()));
      std::memcpy(e.bytes, bytes.data(), e.available);
      index_.descriptors.Append(e);
      return;
    }
    case kCloser:
      if (Room()) index_.closers.Append(at);
      return;
    default:
      return;
  }
}

void DeepIndexer::IndexPositions(core::ByteView window, std::uint64_t windowAt, std::uint64_t from,
                                 std::uint64_t to) {
  if (from >= to) return;
  const std::uint8_t* base = window.data();
  auto p = static_cast<std::size_t>(from - windowAt);
  const auto end = static_cast<std::size_t>(to - windowAt);
  while (p < end) {
    if (base[p] != 'P') {  // after a jump from header to header it is there already
      const void* hit = std::memchr(base + p, 'P', end - p);
      if (hit == nullptr) return;
      p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - base);
    }
    if (p + 4 <= window.size()) {
      if (const std::uint8_t kind = KindAt(base + p)) {
        IndexAt(window, windowAt, windowAt + p, kind);
        // Nothing inside a header of a run cut short is indexed (IndexAt), so the walk goes
        // from header to header: a volume of nothing but central headers costs a length per
        // header, not a search through its bytes.
        if (InCutRun(windowAt + p + 1)) {
          p = static_cast<std::size_t>(std::min<std::uint64_t>(runEnd_ - windowAt, end));
          continue;
        }
      }
    }
    ++p;
  }
}

template <typename T>
void DeepIndexer::Spill(Column<T>& column, std::size_t threshold) {
  // Records are looked up by position all through the pass; a filter of a sixteenth of the
  // memory per column keeps lookups that find nothing off the file.
  SpillWhenLarge(column, threshold, options_.spillDirectory, index_.spillError,
                 options_.memoryBytes / 16);
}

void DeepIndexer::KeepMemoryBounded() {
  if (index_.MemoryBytes() <= options_.memoryBytes) return;
  // The big columns go first; a column is spilled once and keeps only its buffers after.
  const std::size_t threshold = options_.memoryBytes / 8;
  Spill(index_.locals, threshold);
  Spill(index_.centrals, threshold);
  Spill(index_.descriptors, threshold);
  Spill(index_.cutHeads, threshold);
  Spill(index_.ends, threshold);
  Spill(index_.closers, threshold);
  if (index_.MemoryBytes() > options_.memoryBytes) {
    Spill(index_.locals, 0);
    Spill(index_.centrals, 0);
    Spill(index_.descriptors, 0);
    Spill(index_.cutHeads, 0);
    Spill(index_.ends, 0);
    Spill(index_.closers, 0);
  }
}

void DeepIndexer::Feed(std::uint64_t at, core::ByteView bytes) {
  if (at != fed_ || bytes.empty() || index_.failed()) return;
  const std::uint64_t end = at + bytes.size();
  // The seam: the last bytes fed before and the first of these, for the signatures whose
  // records reach across.
  seam_.assign(tail_.begin(), tail_.end());
  const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), kKeep));
  seam_.insert(seam_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head));
  const std::uint64_t seamAt = tailAt_;
  const std::uint64_t seamEnd = seamAt + seam_.size();
  const std::uint64_t seamTo = std::min(at + kBefore, seamEnd >= kAfter ? seamEnd - kAfter : 0);
  IndexPositions(seam_, seamAt, indexedTo_, seamTo);
  indexedTo_ = std::max(indexedTo_, seamTo);
  // The rest straight from the bytes given, where each record's reach lies inside them.
  if (bytes.size() > kKeep) {
    IndexPositions(bytes, at, std::max(indexedTo_, at + kBefore), end - kAfter);
    indexedTo_ = std::max(indexedTo_, end - kAfter);
  }
  // The new tail: the last kKeep bytes of everything fed.
  if (bytes.size() >= kKeep) {
    tail_.assign(bytes.end() - static_cast<std::ptrdiff_t>(kKeep), bytes.end());
    tailAt_ = end - kKeep;
  } else {
    tail_.insert(tail_.end(), bytes.begin(), bytes.end());
    if (tail_.size() > kKeep) {
      const std::size_t drop = tail_.size() - kKeep;
      tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(drop));
      tailAt_ += drop;
    }
  }
  fed_ = end;
  KeepMemoryBounded();
}

DeepIndex DeepIndexer::Finish() {
  // The volume ends here: the last records are read as far as they lie inside it.
  if (!index_.failed()) IndexPositions(tail_, tailAt_, indexedTo_, fed_);
  indexedTo_ = fed_;
  index_.indexedBytes = fed_;
  tail_.clear();
  seam_.clear();
  KeepMemoryBounded();
  return std::move(index_);
}

DeepIndex IndexVolume(VolumeReader& volume, const IndexOptions& options,
                      const std::function<bool()>& stop,
                      const std::function<void(double)>& progress) {
  constexpr std::size_t kWindow = std::size_t{4} << 20;
  DeepIndexer indexer(options);
  core::ByteBuffer window(kWindow);
  const std::uint64_t size = volume.Size();
  for (std::uint64_t at = 0; at < size; at += kWindow) {
    if (stop && stop()) break;
    const std::size_t n = volume.ReadAt(at, window);
    if (n == 0) break;
    indexer.Feed(at, core::ByteView(window).first(n));
    if (progress) progress(static_cast<double>(at + n) / static_cast<double>(size));
  }
  return indexer.Finish();
}

}  // namespace rozodo::carve
