#include "carve/deep/directories.h"

#include <algorithm>
#include <vector>

#include "carve/deep/index/name_key.h"
#include "core/constants.h"

namespace rozodo::carve {

namespace {

constexpr std::uint64_t kSector = core::kSectorBytes;
// A split directory's cut header is looked for this many sectors before its tail's first whole
// header (a central header of long names and extra fields runs over several).
constexpr std::uint64_t kLeadSectors = 2;
// The fixed bytes of a central header up to and with its comment's length: with them the
// header's own length is known.
constexpr std::uint64_t kCentralLengthsEnd = 34;
// Pieces of one directory at most; junctions read in looking for them, per directory and in
// all; pieces whose cut header's length is not known looked at per junction, nearest first.
constexpr std::size_t kMostPieces = 16;
constexpr std::uint64_t kPieceChecksPerDirectory = 512;
constexpr std::uint64_t kMostPieceChecks = std::uint64_t{1} << 16;
constexpr std::size_t kNearUnsure = 64;
constexpr std::size_t kMostCandidates = 3 * kNearUnsure;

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

// Runs by a key, sorted: (key, run).
using Keyed = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

std::pair<Keyed::const_iterator, Keyed::const_iterator> Of(const Keyed& keyed, std::uint64_t key) {
  return {std::lower_bound(keyed.begin(), keyed.end(), std::pair{key, std::uint64_t{0}}),
          std::lower_bound(keyed.begin(), keyed.end(), std::pair{key + 1, std::uint64_t{0}})};
}

// Where one piece of a directory meets the next: the bytes after the piece's last whole header
// up to its end, and the next piece's lead bytes, make one header that the edge cut. Where the
// edge left fewer of that header's bytes than its signature, nothing of it was indexed, and the
// piece's last whole header seemed cut (no record follows it): it is read here too.
struct Junction {
  std::uint64_t extra = 0;                // that last whole header, left out of the piece's run
  std::optional<SplicedCentral> spliced;  // none when the edge fell between two headers
  std::uint64_t Entries() const { return extra + (spliced ? 1 : 0); }
};

std::optional<Junction> JoinPieces(const DeepIndex& index, VolumeReader& volume, const Run& before,
                                   std::uint64_t start, std::uint64_t lead) {
  const std::uint64_t kept = AlignUp(before.end) - before.end;
  if (kept + lead == 0) return Junction{};
  core::ByteBuffer bytes = ReadVolume(volume, before.end, static_cast<std::size_t>(kept));
  const core::ByteBuffer rest = ReadVolume(volume, start, static_cast<std::size_t>(lead));
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  Junction j;
  std::size_t from = 0;
  const std::optional<std::size_t> first = CentralHeaderLength(bytes);
  if (first != bytes.size()) {
    const std::uint64_t l = before.first + before.count;
    if (!first || *first >= kept || l >= index.centrals.size() ||
        index.centrals[l].at != before.end || index.centrals[l].End() != before.end + *first)
      return std::nullopt;
    from = *first;
    j.extra = 1;
  }
  // The cut header, its two parts joined: it must be exactly that long.
  const core::ByteView cut = core::ByteView(bytes).subspan(from);
  const std::optional<std::size_t> length = CentralHeaderLength(cut);
  if (!length || *length != cut.size()) return std::nullopt;
  std::optional<CentralRecord> record = ParseCentralRecord(cut, before.end + from);
  if (!record) return std::nullopt;
  j.spliced = SplicedCentral{EntryOf(*record), std::move(*record)};
  return j;
}

// A piece found before the tail: its run, where it meets the piece after it, where it begins.
struct Piece {
  std::uint64_t run = 0;
  Run r;
  Junction junction;
  std::uint64_t start = 0;
};

// The directory of `pieces` (nearest the tail first, the head last) and the tail.
DirectoryRef Joined(Directories& out, std::vector<Piece>& pieces, const Run& tail,
                    std::uint64_t tailStart, const EndEntry& end, std::uint64_t e) {
  auto splice = [&](Junction& j) {
    if (!j.spliced) return UINT32_MAX;
    out.spliced.push_back(std::move(*j.spliced));
    return static_cast<std::uint32_t>(out.spliced.size() - 1);
  };
  Piece& head = pieces.back();
  DirectoryRef d;
  d.at = head.r.at;
  d.firstCentral = head.r.first;
  d.count = head.r.count + head.junction.extra;
  d.spliced = splice(head.junction);
  d.headEnd = AlignUp(head.r.end);
  d.middleFirst = static_cast<std::uint32_t>(out.middles.size());
  d.middleCount = static_cast<std::uint32_t>(pieces.size() - 1);
  for (std::size_t i = pieces.size() - 1; i-- > 0;) {
    Piece& p = pieces[i];
    MiddlePiece m;
    m.begin = p.start;
    m.end = AlignUp(p.r.end);
    m.firstCentral = p.r.first;
    m.count = p.r.count + p.junction.extra;
    m.spliced = splice(p.junction);
    out.middles.push_back(m);
  }
  d.entriesEnd = end.recordsAt;
  d.end = e;
  d.tailFirst = tail.first;
  d.tailCount = tail.count;
  d.tailStart = tailStart;
  return d;
}

// The search back from a tail through pieces before it, each bounded.
struct ChainSearch {
  const DeepIndex& index;
  VolumeReader& volume;
  const Column<Run>& runs;
  const std::vector<bool>& led;
  const Keyed& heads;
  const Keyed& byLead;
  const Keyed& unsure;
  const EndEntry& end;
  std::uint64_t tail = 0;
  std::uint64_t checks = 0;   // junctions read for this directory, at most
  std::uint64_t& checksLeft;  // and in all
};

// Whether pieces before the one found last (beginning at `start` with `lead` bytes of a cut
// header; `size` bytes and `count` entries found so far, the tail's included) complete the
// directory; they are added to `chain`, nearest the tail first.
bool Chain(ChainSearch& c, std::uint64_t start, std::uint64_t lead, std::uint64_t size,
           std::uint64_t count, std::vector<Piece>& chain) {
  if (chain.size() + 2 > kMostPieces || size >= c.end.directorySize) return false;
  std::vector<std::uint64_t> candidates;
  auto want = [&](std::uint64_t r) {
    if (candidates.size() >= kMostCandidates || c.led[static_cast<std::size_t>(r)] || r == c.tail)
      return;
    for (const Piece& p : chain) {
      if (p.run == r) return;
    }
    if (std::find(candidates.begin(), candidates.end(), r) == candidates.end())
      candidates.push_back(r);
  };
  // The head by the span it must have; then the pieces whose cut header these lead bytes
  // complete by its length; then those nearest whose cut header's length was cut off.
  for (auto [h, to] = Of(c.heads, c.end.directorySize - size);
       h != to && candidates.size() < kMostCandidates; ++h)
    want(h->second);
  for (auto [h, to] = Of(c.byLead, lead); h != to && candidates.size() < kMostCandidates; ++h)
    want(h->second);
  {
    auto up =
        std::lower_bound(c.unsure.begin(), c.unsure.end(), std::pair{start, std::uint64_t{0}});
    auto down = up;
    for (std::size_t n = 0; n < kNearUnsure && (up != c.unsure.end() || down != c.unsure.begin());
         ++n) {
      const bool goUp = down == c.unsure.begin() ||
                        (up != c.unsure.end() && up->first - start <= start - (down - 1)->first);
      want((goUp ? up++ : --down)->second);
    }
  }
  for (const std::uint64_t r : candidates) {
    if (c.checks == 0 || c.checksLeft == 0) return false;
    --c.checks;
    --c.checksLeft;
    const Run run = c.runs[r];
    const std::optional<Junction> j = JoinPieces(c.index, c.volume, run, start, lead);
    if (!j) continue;
    const std::uint64_t entries = count + j->Entries() + run.count;
    if (AlignUp(run.end) - run.at + size == c.end.directorySize && entries == c.end.entries) {
      chain.push_back({r, run, *j, run.at});
      return true;
    }
    if (entries >= c.end.entries) continue;
    for (std::uint64_t k = 0; k < kLeadSectors; ++k) {
      const std::uint64_t middle = run.at / kSector * kSector - k * kSector;
      if (middle > run.at) continue;
      chain.push_back({r, run, *j, middle});
      if (Chain(c, middle, run.at - middle, size + (AlignUp(run.end) - middle), entries, chain))
        return true;
      chain.pop_back();
    }
  }
  return false;
}

}  // namespace

template <typename Visit>
void DirectoryView::Parts(Visit visit) const {
  if (!visit(ref.firstCentral, ref.count, spliced)) return;
  for (const MiddlePiece& m : middles) {
    const SplicedCentral* after =
        m.spliced != UINT32_MAX && allSpliced != nullptr ? &(*allSpliced)[m.spliced] : nullptr;
    if (!visit(m.firstCentral, m.count, after)) return;
  }
  visit(ref.tailFirst, ref.tailCount, static_cast<const SplicedCentral*>(nullptr));
}

std::uint64_t DirectoryView::Count() const {
  std::uint64_t n = 0;
  Parts([&](std::uint64_t, std::uint64_t count, const SplicedCentral* after) {
    n += count + (after != nullptr ? 1 : 0);
    return true;
  });
  return n;
}

DirectoryView::Place DirectoryView::Locate(std::uint64_t i) const {
  Place place;
  Parts([&](std::uint64_t first, std::uint64_t count, const SplicedCentral* after) {
    if (i < count) {
      place.central = first + i;
      return false;
    }
    i -= count;
    if (after == nullptr) return true;
    if (i == 0) {
      place.spliced = after;
      return false;
    }
    --i;
    return true;
  });
  return place;
}

const SplicedCentral* DirectoryView::SplicedAt(std::uint64_t i) const { return Locate(i).spliced; }

CentralEntry DirectoryView::Entry(std::uint64_t i) const {
  const Place place = Locate(i);
  return place.spliced != nullptr ? place.spliced->entry : index->centrals[place.central];
}

void DirectoryView::Entries(std::uint64_t count, std::vector<CentralEntry>& out) const {
  out.resize(static_cast<std::size_t>(count));
  std::uint64_t i = 0;
  Parts([&](std::uint64_t first, std::uint64_t n, const SplicedCentral* after) {
    const std::uint64_t take = std::min(n, count - i);
    index->centrals.CopyOut(first, take, out.data() + i);
    i += take;
    if (i < count && after != nullptr) out[static_cast<std::size_t>(i++)] = after->entry;
    return i < count;
  });
}

std::vector<ByteRange> DirectoryView::Pieces() const {
  if (!ref.Split()) return {{ref.at, End()}};
  std::vector<ByteRange> pieces{{ref.at, ref.headEnd}};
  for (const MiddlePiece& m : middles) pieces.push_back({m.begin, m.end});
  pieces.push_back({ref.tailStart, End()});
  return pieces;
}

DirectoryView Directories::View(const DeepIndex& index, const DirectoryRef& ref) const {
  DirectoryView v;
  v.ref = ref;
  v.index = &index;
  if (ref.HasEnd()) v.end = index.ends[ref.end];
  if (ref.spliced != UINT32_MAX) v.spliced = &spliced[ref.spliced];
  if (ref.middleCount > 0)
    v.middles = std::span<const MiddlePiece>(middles).subspan(ref.middleFirst, ref.middleCount);
  v.allSpliced = &spliced;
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

  // Directories in pieces. The head is a run no end record led to; the bytes from its start
  // to the sector boundary after it, and from the tail piece's start to the end record, make
  // the directory's size. Heads by that span.
  Keyed heads;
  // Runs that may lie before another piece, by the lead bytes that piece must begin with: where
  // the header cut at a run's end was indexed with its length fields before the cut, that
  // length less the bytes before the cut. Others by place, looked at nearest first.
  Keyed byLead;
  Keyed unsure;  // by the run's end
  if (!headless.empty()) {
    for (std::uint64_t r = 0; r < runs.size(); ++r) {
      if (led[static_cast<std::size_t>(r)]) continue;
      const Run run = runs[r];
      heads.emplace_back(AlignUp(run.end) - run.at, r);
      const std::uint64_t kept = AlignUp(run.end) - run.end;
      const std::uint64_t c = run.first + run.count;
      const bool lengthKept = kept >= kCentralLengthsEnd && c < index.centrals.size() &&
                              index.centrals[c].at == run.end;
      if (lengthKept && index.centrals[c].length > kept) {
        byLead.emplace_back(index.centrals[c].length - kept, r);
      } else if (!lengthKept && !ClosedAt(index, run.end)) {  // a closed run ends no piece
        unsure.emplace_back(run.end, r);
      }
    }
    std::sort(heads.begin(), heads.end());
    std::sort(byLead.begin(), byLead.end());
    std::sort(unsure.begin(), unsure.end());
  }
  std::uint64_t checksLeft = kMostPieceChecks;
  for (const std::uint64_t e : headless) {
    const EndEntry end = index.ends[e];
    const std::uint64_t t = RunEndingAt(runs, end.recordsAt);
    if (t == runs.size() || led[static_cast<std::size_t>(t)]) continue;
    const Run tail = runs[t];
    std::optional<DirectoryRef> found;
    // Back from the tail: each piece before the one found is the run whose header, cut at its
    // end, the found piece's lead bytes complete; the head first by the span it must have.
    for (std::uint64_t k = 0; k < kLeadSectors && !found && checksLeft > 0; ++k) {
      const std::uint64_t start = tail.at / kSector * kSector - k * kSector;
      if (start > tail.at || end.recordsAt - start >= end.directorySize) continue;
      std::vector<Piece> chain;
      ChainSearch search{index,     volume, runs, led, heads,
                         byLead,    unsure, end,  t,   kPieceChecksPerDirectory,
                         checksLeft};
      if (Chain(search, start, tail.at - start, end.recordsAt - start, tail.count, chain)) {
        for (const Piece& p : chain) led[static_cast<std::size_t>(p.run)] = true;
        found = Joined(out, chain, tail, start, end, e);
      }
    }
    if (!found) continue;
    led[static_cast<std::size_t>(t)] = true;
    add(*found);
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
