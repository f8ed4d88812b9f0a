#include "carve/deep/directories.h"

#include <unordered_map>
#include <vector>

#include "carve/deep/index/name_key.h"
#include "core/constants.h"

namespace rozodo::carve {

namespace {

constexpr std::uint64_t kSector = core::kSectorBytes;
// A split directory's cut header is looked for this many sectors before its tail's first whole
// header (a central header of long names and extra fields runs over several).
constexpr std::uint64_t kLeadSectors = 2;

struct Run {
  std::uint64_t at = 0;
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  std::uint64_t end = 0;
};

std::uint64_t AlignUp(std::uint64_t v) { return (v + kSector - 1) / kSector * kSector; }

// Whether a record that may close a run of central headers stands at `at`: an end record, a
// ZIP64 end record or a digital signature (a further central header would be in the run).
bool ClosedAt(const DeepIndex& index, std::uint64_t at) {
  return index.ends.Find(at) < index.ends.size() || index.closers.Find(at) < index.closers.size();
}

// The run whose last header ends at `end`, or runs.size().
std::uint64_t RunEndingAt(const Column<Run>& runs, std::uint64_t end) {
  std::uint64_t low = 0;
  std::uint64_t high = runs.size();
  while (low < high) {
    const std::uint64_t mid = low + (high - low) / 2;
    if (runs[mid].end < end) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < runs.size() && runs[low].end == end ? low : runs.size();
}

CentralEntry EntryOf(const CentralRecord& r) {
  CentralEntry e;
  e.at = r.at;
  e.nameKey = NameKey(r.name);
  e.values = r;
  e.localOffset = r.localOffset;
  e.length = static_cast<std::uint32_t>(r.End() - r.at);
  e.versionMadeBy = r.versionMadeBy;
  e.nameLength = static_cast<std::uint16_t>(r.name.size());
  return e;
}

}  // namespace

CentralEntry DirectoryView::Entry(std::uint64_t i) const {
  if (i < ref.count) return index->centrals[ref.firstCentral + i];
  i -= ref.count;
  if (spliced != nullptr) {
    if (i == 0) return spliced->entry;
    --i;
  }
  return index->centrals[ref.tailFirst + i];
}

void DirectoryView::Entries(std::uint64_t count, std::vector<CentralEntry>& out) const {
  out.resize(static_cast<std::size_t>(count));
  const std::uint64_t head = std::min(count, ref.count);
  index->centrals.CopyOut(ref.firstCentral, head, out.data());
  std::uint64_t i = head;
  if (i < count && spliced != nullptr) out[static_cast<std::size_t>(i++)] = spliced->entry;
  if (i < count) index->centrals.CopyOut(ref.tailFirst, count - i, out.data() + i);
}

std::vector<ByteRange> DirectoryView::Pieces() const {
  if (!ref.Split()) return {{ref.at, End()}};
  return {{ref.at, ref.headEnd}, {ref.tailStart, End()}};
}

DirectoryView Directories::View(const DeepIndex& index, const DirectoryRef& ref) const {
  DirectoryView v;
  v.ref = ref;
  v.index = &index;
  if (ref.HasEnd()) v.end = index.ends[ref.end];
  if (ref.spliced != UINT32_MAX) v.spliced = &spliced[ref.spliced];
  return v;
}

Directories FindDirectories(const DeepIndex& index, VolumeReader& volume,
                            const IndexOptions& options, std::string& spillError) {
  // The runs, each whole: a header cut by the damage reads on into foreign bytes, so only one
  // that another record follows counts. Headers inside another's bytes start no run.
  Column<Run> runs;
  const std::uint64_t n = index.centrals.size();
  std::uint64_t i = 0;
  std::uint64_t covered = 0;  // the byte after the last header of the last run
  std::uint64_t lookedAgain = 0;
  while (i < n) {
    const CentralEntry first = index.centrals[i];
    if (first.at < covered) {
      ++i;
      continue;
    }
    Run run{first.at, i, 1, first.End()};
    std::uint64_t last = i;  // the run's last header
    std::uint64_t j = i + 1;
    while (j < n) {
      const CentralEntry next = index.centrals[j];
      if (next.at < run.end) {
        ++j;  // inside the run's last header: not a header of its own
        continue;
      }
      if (next.at != run.end) break;
      run.end = next.End();
      ++run.count;
      last = j;
      ++j;
    }
    covered = run.end;
    if (!ClosedAt(index, run.end)) {
      // The last header runs into foreign bytes: it is not whole.
      --run.count;
      if (run.count > 0) run.end = index.centrals[run.first + run.count - 1].End();
      // Nor were the headers inside its bytes inside a header: a stray header in the bytes
      // before an archive (another file's data) may give a length that reaches over the
      // archive's whole directory. They are looked at again, as many in all as there are
      // headers, so that nested stray headers cost no more than that.
      const std::uint64_t inside = j - last - 1;
      if (inside > 0 && lookedAgain + inside <= n) {
        lookedAgain += inside;
        covered = run.count > 0 ? run.end : first.at;
        j = last + 1;
      }
    }
    if (run.count > 0) runs.Append(run);
    if (runs.MemoryBytes() > options.memoryBytes / 4)
      SpillWhenLarge(runs, 0, options.spillDirectory, spillError);
    i = j;
  }

  Directories out;
  auto add = [&](const DirectoryRef& d) {
    out.refs.Append(d);
    if (out.refs.MemoryBytes() > options.memoryBytes / 4)
      SpillWhenLarge(out.refs, 0, options.spillDirectory, spillError);
  };
  std::vector<bool> led(static_cast<std::size_t>(runs.size()), false);
  std::vector<std::uint64_t> headless;  // end records whose directory is not one run
  for (std::uint64_t e = 0; e < index.ends.size(); ++e) {
    const EndEntry end = index.ends[e];
    if (end.directorySize > end.recordsAt || end.directorySize == 0) continue;
    const std::uint64_t r = runs.Find(end.recordsAt - end.directorySize);
    if (r == runs.size()) {
      headless.push_back(e);
      continue;
    }
    const Run run = runs[r];
    led[static_cast<std::size_t>(r)] = true;
    DirectoryRef d;
    d.at = run.at;
    d.firstCentral = run.first;
    d.count = run.count;
    d.entriesEnd = run.end;
    d.end = e;
    add(d);
  }

  // Directories in two pieces. The head is a run no end record led to; the bytes from its start
  // to the sector boundary after it, and from the tail piece's start to the end record, make
  // the directory's size. Heads by that span.
  std::unordered_multimap<std::uint64_t, std::uint64_t> heads;
  if (!headless.empty()) {
    for (std::uint64_t r = 0; r < runs.size(); ++r) {
      if (led[static_cast<std::size_t>(r)]) continue;
      const Run run = runs[r];
      heads.emplace(AlignUp(run.end) - run.at, r);
    }
  }
  for (const std::uint64_t e : headless) {
    const EndEntry end = index.ends[e];
    const std::uint64_t t = RunEndingAt(runs, end.recordsAt);
    if (t == runs.size() || led[static_cast<std::size_t>(t)]) continue;
    const Run tail = runs[t];
    bool found = false;
    for (std::uint64_t k = 0; k < kLeadSectors && !found; ++k) {
      const std::uint64_t start = tail.at / kSector * kSector - k * kSector;
      if (start > tail.at || end.recordsAt - start >= end.directorySize) continue;
      const std::uint64_t span = end.directorySize - (end.recordsAt - start);
      const auto [from, to] = heads.equal_range(span);
      for (auto h = from; h != to && !found; ++h) {
        const std::uint64_t r = h->second;
        if (led[static_cast<std::size_t>(r)] || r == t) continue;
        const Run head = runs[r];
        const std::uint64_t cut = AlignUp(head.end);
        const std::uint64_t kept = cut - head.end;
        const std::uint64_t lead = tail.at - start;
        const bool whole = kept + lead == 0;
        const std::uint64_t pieces = head.count + tail.count + (whole ? 0 : 1);
        // A cut that leaves fewer bytes of a header than its signature leaves nothing of it
        // to index: the head's last whole header then looked cut (no record follows it), and
        // was left out of the run. It is the one header the head may still hold.
        if (pieces != end.entries && (whole || pieces + 1 != end.entries)) continue;
        DirectoryRef d;
        std::uint64_t headCount = head.count;
        if (!whole) {
          // The cut header, its two parts joined: it must be exactly that long.
          core::ByteBuffer bytes = ReadVolume(volume, head.end, static_cast<std::size_t>(kept));
          const core::ByteBuffer rest = ReadVolume(volume, start, static_cast<std::size_t>(lead));
          bytes.insert(bytes.end(), rest.begin(), rest.end());
          std::size_t from = 0;
          if (pieces != end.entries) {
            const std::optional<std::size_t> last = CentralHeaderLength(bytes);
            const std::uint64_t l = head.first + head.count;
            if (!last || *last >= kept || l >= index.centrals.size() ||
                index.centrals[l].at != head.end || index.centrals[l].End() != head.end + *last)
              continue;
            from = *last;
            ++headCount;
          }
          const std::span<const std::uint8_t> cut{bytes.data() + from, bytes.size() - from};
          const std::optional<std::size_t> length = CentralHeaderLength(cut);
          if (!length || *length != cut.size()) continue;
          std::optional<CentralRecord> record = ParseCentralRecord(cut, head.end + from);
          if (!record) continue;
          d.spliced = static_cast<std::uint32_t>(out.spliced.size());
          out.spliced.push_back({EntryOf(*record), std::move(*record)});
        }
        d.at = head.at;
        d.firstCentral = head.first;
        d.count = headCount;
        d.entriesEnd = end.recordsAt;
        d.end = e;
        d.tailFirst = tail.first;
        d.tailCount = tail.count;
        d.headEnd = cut;
        d.tailStart = start;
        led[static_cast<std::size_t>(r)] = true;
        led[static_cast<std::size_t>(t)] = true;
        add(d);
        found = true;
      }
    }
  }

  for (std::uint64_t r = 0; r < runs.size(); ++r) {
    if (led[static_cast<std::size_t>(r)]) continue;
    const Run run = runs[r];
    DirectoryRef d;
    d.at = run.at;
    d.firstCentral = run.first;
    d.count = run.count;
    d.entriesEnd = run.end;
    add(d);
  }
  return out;
}

}  // namespace rozodo::carve
