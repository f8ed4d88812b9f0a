#include "carve/deep/pass.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "carve/deep/check/header_join.h"
#include "carve/deep/check/join.h"
#include "carve/deep/check/member.h"
#include "carve/deep/check/thread_buffers.h"
#include "carve/deep/check/volume_records.h"
#include "carve/deep/directories.h"
#include "carve/deep/entry_store.h"
#include "carve/deep/local_states.h"
#include "carve/deep/placement.h"
#include "carve/zip/data_descriptor.h"
#include "carve/zip/extra_fields.h"
#include "carve/zip/member_fields.h"
#include "core/constants.h"

namespace rozodo::carve {

namespace {

constexpr auto kSector = static_cast<std::uint64_t>(core::kSectorBytes);
// Members checked per batch handed to the checking threads.
constexpr std::size_t kCheckBatch = 4096;
// Fragment distances an archive must show before its cluster step is taken to be above 4 KiB.
constexpr std::size_t kDistancesForLargeClusters = 8;
// The cluster most file systems use: the largest step a few distances may vouch for.
constexpr std::uint64_t kCommonestCluster = 4096;

// The cluster size the archives' fragments agree on: the largest power of two, up to `most`,
// that nine in ten of the directories' own steps are whole multiples of. A few directories
// whose fragments give a smaller step (a member's twin found at another archive's shift, a
// partition of smaller clusters) keep their own and leave the others theirs, instead of making
// every search of the volume try that many times the places; where more give it, it is the
// volume's.
std::uint64_t AgreedStep(std::vector<std::uint64_t> steps, std::uint64_t most) {
  if (steps.empty()) return most;
  std::sort(steps.begin(), steps.end());
  // The tenth of them with the smallest steps may disagree.
  const std::uint64_t step = steps[steps.size() / 10];
  return std::min(most, step);
}

// Members whose entries are built before any of them is kept: the entries waiting to be kept
// take memory beside those kept.
constexpr std::uint64_t kBatchMembers = std::uint64_t{1} << 16;
// A directory up to this size is read in one piece for its entries' names.
constexpr std::uint64_t kDirectoryRead = std::uint64_t{16} << 20;
// Places tried for a member's header that a cut split after a broken member: cut headers whose
// fields and name agree with its entry, nearest to the member before first.
constexpr std::size_t kMostCutHeadsTried = 8;

// One entry of a directory the pass works on, and what became of its member.
struct Slot {
  std::uint64_t local = kNoLocal;
  MemberFinding finding;
  bool checked = false;
  bool ambiguous = false;
  bool deferred = false;      // whole by the structure, not inflated (MemberHealth::kUnchecked)
  std::int32_t join = -1;     // into DeepPass::joins_
  std::int32_t spliced = -1;  // into DeepPass::spliced_: its header was read across a cut
};

struct PendingDirectory {
  DirectoryRef ref;
  std::uint64_t count = 0;  // the entries taken (a crafted directory may hold more)
  std::vector<Slot> slots;  // in directory order
  // The archive checks out by its structure; its members' data wait for a save or a preview.
  bool whole = false;
};

// A check of a member handed to a checking thread.
struct CheckWork {
  LocalEntry header;
  std::optional<MemberSums> given;
  MemberFinding* result = nullptr;
};

// A finding that the member's header does not tell by itself, kept for the chains.
struct Detail {
  std::uint64_t at = 0;  // the local header's index (the column is ordered by it)
  MemberFinding finding;
};

bool Usable(const MemberFinding& f) { return f.state != DataState::kBroken; }

MemberHealth HealthOf(const MemberFinding& f) {
  if (f.state == DataState::kVerified) return MemberHealth::kVerified;
  if (f.state == DataState::kUnverified) return MemberHealth::kUnverified;
  return MemberHealth::kLost;
}

DeepMember MemberFromLocal(const LocalRecord& h) {
  DeepMember m;
  static_cast<MemberValues&>(m) = h;
  m.utf8 = (h.flags & kFlagUtf8Name) != 0;
  m.versionMadeBy = h.versionNeeded & 0xFF;  // made on MS-DOS: no host attributes to keep
  return m;
}

DeepMember MemberFromCentral(const CentralRecord& c) {
  DeepMember m;
  static_cast<MemberValues&>(m) = c;
  m.utf8 = (c.flags & kFlagUtf8Name) != 0;
  m.versionMadeBy = c.versionMadeBy;
  m.internalAttributes = c.internalAttributes;
  m.externalAttributes = c.externalAttributes;
  return m;
}

// The index's columns (and the directories' refs) that the pass's threads look up: read by
// `readers` threads at once (numbered by InStretches) while one of these lives.
class SharedLookups {
 public:
  SharedLookups(DeepIndex& index, Directories* directories, std::size_t readers)
      : index_(index), directories_(directories) {
    Set(readers);
  }
  ~SharedLookups() { Set(1); }
  SharedLookups(const SharedLookups&) = delete;
  SharedLookups& operator=(const SharedLookups&) = delete;

 private:
  void Set(std::size_t readers) {
    index_.locals.ReadConcurrently(readers);
    index_.centrals.ReadConcurrently(readers);
    index_.ends.ReadConcurrently(readers);
    index_.closers.ReadConcurrently(readers);
    index_.descriptors.ReadConcurrently(readers);
    if (directories_ != nullptr) directories_->refs.ReadConcurrently(readers);
  }
  DeepIndex& index_;
  Directories* directories_;
};

// Runs `work(part, from, to)` over [0, n) in `parts` stretches of about equal length: the
// first on this thread, each other on a thread of its own, numbered by its part as a reader of
// the index. Each thread takes a stretch of its own, so that what it reads of the volume or the
// index lies together.
template <typename Work>
void InStretches(std::size_t n, std::size_t parts, const Work& work) {
  parts = std::max<std::size_t>(1, parts);
  const std::size_t each = (n + parts - 1) / parts;
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < parts; ++t) {
    threads.emplace_back([&, t] {
      const CheckBuffersScope buffers;
      const IndexReaderScope reader(t);
      work(t, std::min(n, t * each), std::min(n, (t + 1) * each));
    });
  }
  work(0, 0, std::min(n, each));
  for (std::thread& t : threads) t.join();
}

// Below this many items, another thread costs more than it saves.
constexpr std::size_t kLeastShared = 64;

// Runs the checks on up to `threads` threads, each with its own reader of the volume.
void RunChecks(std::vector<CheckWork>& work, std::vector<std::unique_ptr<VolumeReader>>& readers,
               VolumeReader& own, DeepIndex& index, const DeepOptions& options, DeepBudget& budget,
               const std::function<bool()>& stop) {
  auto run = [&](std::size_t part, std::size_t from, std::size_t to) {
    VolumeReader& volume = part == 0 ? own : *readers[part - 1];
    for (std::size_t i = from; i < to; ++i) {
      if ((i & 63) == 0 && stop()) return;
      if (!budget.Spend(DeepLimit::kCheckedMembers)) return;
      *work[i].result = CheckMember(volume, work[i].header, work[i].given, &index, options, budget);
    }
  };
  if (readers.empty() || work.size() < kLeastShared) {
    run(0, 0, work.size());
    return;
  }
  const SharedLookups shared(index, nullptr, readers.size() + 1);
  InStretches(work.size(), readers.size() + 1, run);
}

class DeepPass {
 public:
  DeepPass(VolumeReader& volume, DeepIndex& index, const DeepOptions& options,
           const DeepCallbacks& callbacks)
      : volume_(volume),
        index_(index),
        options_(options),
        callbacks_(callbacks),
        budget_(options, volume.Size()),
        states_(index.locals.size()),
        store_(options.entryMemoryBytes, options.index.spillDirectory) {
    for (unsigned t = 1; t < options.threads; ++t) {
      if (std::unique_ptr<VolumeReader> another = volume.Another())
        readers_.push_back(std::move(another));
    }
  }

  DeepOutcome Run(const std::vector<KnownExtent>& known) {
    // By first sector, so that whether the plain scan lists an archive is one search: a disk
    // may hold many thousands of plain entries and as many directories.
    known_ = known;
    std::sort(known_.begin(), known_.end(), [](const KnownExtent& a, const KnownExtent& b) {
      return a.startSector < b.startSector;
    });
    DeepOutcome out;
    if (index_.full) budget_.MarkSpent(DeepLimit::kIndexFull);
    if (index_.runCut) budget_.MarkSpent(DeepLimit::kEntries);
    if (!Failed()) {
      directories_ = FindDirectories(index_, volume_, options_.index, spillError_);
      Progress(0.02);
      PlaceDirectories();
      Progress(0.1);
      CheckDirectoryMembers();
      CheckChainMembers();
      Progress(0.7);
      if (options_.joinFragments && !Stopped()) {
        JoinInDirectories();
        JoinMiddlesInDirectories();
        MarkReached();
        BuildAnchors();
        JoinBroken();
        JoinCutHeaders();
      }
      Progress(0.9);
      MarkLedTo();
      if (!Stopped() && !Failed()) {
        DirectoryEntries();
        ChainEntries();
        if (!Failed()) KeepWithoutRepeats();
        out.entries = std::move(store_);
      }
    }
    if (Failed()) {
      out.entries = DeepEntryStore();
      out.report.failure = !spillError_.empty() ? spillError_ : index_.FailureText();
      if (out.report.failure.empty()) out.report.failure = details_.error();
    }
    out.report.stopped = stopped_;
    out.report.listedWhole = std::move(listedWhole_);
    out.report.cutShort = budget_.Spent();
    Progress(1.0);
    return out;
  }

 private:
  // Asked from every thread of the pass.
  bool Stopped() {
    if (!stopped_ && callbacks_.stop && callbacks_.stop()) stopped_ = true;
    return stopped_;
  }
  bool Failed() const { return index_.failed() || !spillError_.empty() || details_.failed(); }
  void Progress(double fraction) {
    if (callbacks_.progress) callbacks_.progress(fraction);
  }

  // The index's header at `at`, or the count of headers when there is none. `hint` is where the
  // last lookup of the same walk along the volume found its header.
  std::uint64_t LocalAt(std::uint64_t at, std::uint64_t& hint) {
    return index_.locals.FindFrom(at, hint);
  }

  DirectoryView View(const DirectoryRef& ref) const { return directories_.View(index_, ref); }

  // ----- Directories: where each entry's header lies, and which archives need no look at all.

  void PlaceDirectories() {
    // Archives whose records stand where their directory says come first: what they hold
    // cannot then be taken by another archive's directory through a shared name.
    std::vector<std::pair<std::int64_t, std::uint64_t>> order;
    // What each directory with an entry in place finds there before anything is claimed, by
    // directory.
    const auto directories = static_cast<std::size_t>(directories_.refs.size());
    std::vector<Placement> found(directories);
    std::vector<std::uint64_t> counts(directories, 0);  // entries taken, by directory
    descriptorReached_.assign(static_cast<std::size_t>(index_.descriptors.size()), false);
    // Each directory's look at its recorded base reads the index and nothing else: the
    // directories are shared among the pass's threads.
    {
      auto place = [&](std::size_t, std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
          if (((k - from) & 1023) == 0 && Stopped()) return;
          const DirectoryView view = View(directories_.refs[k]);
          counts[k] = EntriesTaken(view);
          Placement p = PlaceAtRecordedBase(index_, view, counts[k], states_);
          if (p.atRecordedPlace > 0) found[k] = std::move(p);
        }
      };
      const std::size_t parts = directories < kLeastShared ? 1 : options_.threads;
      const SharedLookups shared(index_, &directories_, parts);
      InStretches(directories, parts, place);
    }
    if (Stopped()) return;
    for (std::size_t k = 0; k < directories; ++k) {
      const Placement& p = found[k];  // none kept where no entry is in place
      order.emplace_back(-static_cast<std::int64_t>(p.atRecordedPlace), k);
      if (static_cast<std::uint64_t>(p.atRecordedPlace) != counts[k]) {
        const DirectoryView view = View(directories_.refs[k]);
        for (std::uint64_t i = 0; i < counts[k]; ++i) {
          if (!p.local.empty() && p.local[i] != kNoLocal) continue;
          const CentralEntry c = view.Entry(i);
          candidates_.Want(MemberKey(c.nameKey, c.values));
        }
      }
    }
    std::sort(order.begin(), order.end());
    // Every directory first takes the headers standing where its recorded base puts them, in
    // that order: a header in place is its own archive's, even where another archive holds an
    // identical member that it would otherwise take from there. Only a directory before it in
    // that order can have claimed one of them.
    for (std::size_t o = 0; o < order.size(); ++o) {
      const auto& [rank, k] = order[o];
      if (rank == 0) break;  // none of the rest has an entry in place
      Placement& p = found[static_cast<std::size_t>(k)];
      for (std::uint64_t& l : p.local) {
        if (l != kNoLocal && states_.Has(l, LocalStates::kClaimed)) {
          l = kNoLocal;
          --p.atRecordedPlace;
        }
      }
      for (const std::uint64_t l : p.local) {
        if (l != kNoLocal) states_.Set(l, LocalStates::kClaimed);
      }
    }
    candidates_.Gather(index_, states_, budget_);
    // Then every directory takes the headers that continue its fragments (a following entry
    // confirms the shift), and only then, for what is still missing, a header that nothing
    // contradicts: an identical member of another archive is taken only where no archive
    // found it continuing a fragment of its own.
    for (const Evidence evidence : {Evidence::kConfirmed, Evidence::kAny}) {
      for (std::size_t o = 0; o < order.size(); ++o) {
        if (Stopped()) return;
        const auto& [rank, k] = order[o];
        Placement& p = found[static_cast<std::size_t>(k)];
        const std::uint64_t count = counts[static_cast<std::size_t>(k)];
        const bool gaps = p.local.size() != count ||
                          std::find(p.local.begin(), p.local.end(), kNoLocal) != p.local.end();
        const bool again =
            evidence == Evidence::kConfirmed ? gaps || count == 0 : gaps && p.unconfirmedLeft;
        if (again)
          p = PlaceDirectory(index_, View(directories_.refs[k]), count, states_, candidates_,
                             budget_, p, evidence);
      }
    }
    // What each directory found is gathered in the directories' own order, which is the
    // volume's, so that the index is read along its pages (a spilled index a page at a time,
    // not one page per lookup); it is kept in the order above, the order its entries are built
    // and kept in.
    std::vector<std::size_t> position(directories);
    for (std::size_t o = 0; o < order.size(); ++o)
      position[static_cast<std::size_t>(order[o].second)] = o;
    // Whether each archive checks out by its structure is looked at on the pass's threads (it
    // reads the index, and the volume for a descriptor the index lacks); what that changes of
    // the pass's own state is set here after.
    struct Looked {
      bool listed = false;                   // the plain scan has it
      std::vector<std::uint64_t> reached;    // then: the descriptors its records end at
      std::optional<PendingDirectory> left;  // otherwise, where any entry is in place
    };
    std::vector<Looked> looked(directories);
    auto look = [&](std::size_t part, std::size_t from, std::size_t to) {
      VolumeReader& volume = part == 0 ? volume_ : *readers_[part - 1];
      std::uint64_t hint = 0;
      std::vector<CentralEntry> entries;
      for (std::size_t k = from; k < to; ++k) {
        if (((k - from) & 1023) == 0 && Stopped()) return;
        const std::uint64_t count = counts[k];
        const Placement& p = found[k];
        if (std::none_of(p.local.begin(), p.local.end(),
                         [](std::uint64_t l) { return l != kNoLocal; }))
          continue;
        const DirectoryView view = View(directories_.refs[k]);
        view.Entries(count, entries);
        const std::optional<std::vector<RecordEnds>> whole =
            WholeInPlace(view, entries, p, volume, hint);
        Looked& out = looked[k];
        if (whole && Listed(view)) {
          out.listed = true;
          for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t d = index_.descriptors.FindFrom(
                index_.locals[p.local[i]].DataStart() + entries[i].values.compressedSize, hint);
            if (d < index_.descriptors.size()) out.reached.push_back(d);
          }
          continue;
        }
        PendingDirectory& d = out.left.emplace();
        d.ref = view.ref;
        d.count = count;
        d.whole = whole && options_.deferWholeChecks;
        d.slots.resize(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
          Slot& s = d.slots[i];
          s.local = p.local[i];
          s.ambiguous = p.ambiguous[i];
          if (!d.whole) continue;
          // As the structure gives it: the record from the header to the next record.
          s.checked = true;
          s.deferred = true;
          s.finding.state = DataState::kUnverified;
          s.finding.sumsKnown = true;
          s.finding.sums = entries[i].Sums();
          s.finding.dataEnd = (*whole)[i].data;
          s.finding.recordEnd = (*whole)[i].record;
        }
      }
    };
    {
      const std::size_t parts = directories < kLeastShared ? 1 : readers_.size() + 1;
      const SharedLookups shared(index_, &directories_, parts);
      InStretches(directories, parts, look);
    }
    if (Stopped()) return;
    std::vector<std::pair<std::size_t, PendingDirectory>> pending;
    std::vector<std::pair<std::size_t, ByteRange>> listed;
    for (std::size_t k = 0; k < directories; ++k) {
      Looked& l = looked[k];
      if (l.listed) {
        // The plain scan has it. Its records are whole: no cut member of another archive ends
        // at one of them.
        const DirectoryView view = View(directories_.refs[k]);
        listed.emplace_back(position[k], ByteRange{*view.RecordedBase(), view.End()});
        for (std::uint64_t i = 0; i < counts[k]; ++i)
          states_.Set(found[k].local[i], LocalStates::kReached);
        for (const std::uint64_t d : l.reached) descriptorReached_[d] = true;
      } else if (l.left) {
        pending.emplace_back(position[k], std::move(*l.left));
      }
      l = Looked();
    }
    const auto byPosition = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::sort(pending.begin(), pending.end(), byPosition);
    for (auto& [o, d] : pending) pending_.push_back(std::move(d));
    std::sort(listed.begin(), listed.end(), byPosition);
    for (const auto& [o, range] : listed) listedWhole_.push_back(range);
  }

  // A directory may announce more entries than the pass keeps for one archive.
  std::uint64_t EntriesTaken(const DirectoryView& view) {
    if (view.Count() > MostInOneArchive()) budget_.MarkSpent(DeepLimit::kEntries);
    return std::min<std::uint64_t>(view.Count(), MostInOneArchive());
  }

  // Every header where the recorded base puts it, each record ending where the next begins
  // (sizes agreeing, a descriptor carrying the directory's sums where the member is streamed),
  // the last before the directory, which is complete: the archive checks out by its structure.
  // Where each entry's data and record end then; nothing when it does not check out. A
  // descriptor the index lacks is read from `volume`; the index's lookups start at `hint`.
  struct RecordEnds {
    std::uint64_t data = 0;    // the byte after the member's data
    std::uint64_t record = 0;  // after its descriptor, where it has one
  };
  std::optional<std::vector<RecordEnds>> WholeInPlace(const DirectoryView& view,
                                                      const std::vector<CentralEntry>& entries,
                                                      const Placement& p, VolumeReader& volume,
                                                      std::uint64_t& hint) {
    const std::optional<std::uint64_t> base = view.RecordedBase();
    const std::uint64_t count = entries.size();
    if (!base || !view.Complete() || count != view.Count()) return std::nullopt;
    std::vector<RecordEnds> ends(static_cast<std::size_t>(count));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> records;  // header, record end
    for (std::uint64_t i = 0; i < count; ++i) {
      if (p.local[i] == kNoLocal) return std::nullopt;
      const CentralEntry& c = entries[i];
      const LocalEntry l = index_.locals[p.local[i]];
      if (l.at != *base + c.localOffset) return std::nullopt;
      const std::uint64_t data = l.DataStart() + c.values.compressedSize;
      std::uint64_t end = data;
      if (l.Streamed()) {
        std::optional<std::uint64_t> length = index_.DescriptorLengthAt(end, c.Sums(), hint);
        if (!length) length = DescriptorLength(volume, end, c.Sums());
        if (!length) return std::nullopt;
        end += *length;
      }
      ends[static_cast<std::size_t>(i)] = {data, end};
      records.emplace_back(l.at, end);
    }
    if (!std::is_sorted(records.begin(), records.end())) std::sort(records.begin(), records.end());
    for (std::size_t k = 0; k < records.size(); ++k) {
      const std::uint64_t next = k + 1 < records.size() ? records[k + 1].first : view.ref.at;
      if (k + 1 < records.size() ? records[k].second != next : records[k].second > next)
        return std::nullopt;
    }
    return ends;
  }

  // Whether a plain entry starts where the archive does and holds all of it.
  bool Listed(const DirectoryView& view) const {
    const std::optional<std::uint64_t> base = view.RecordedBase();
    if (!base) return false;
    return HeldFromItsStart(known_, SectorRangeOf({*base, view.End()}));
  }

  // Whether one of `known` (sorted by first sector) starts where `s` does and holds all of it.
  static bool HeldFromItsStart(const std::vector<KnownExtent>& known, const SectorRange& s) {
    auto it = std::lower_bound(
        known.begin(), known.end(), s.first,
        [](const KnownExtent& x, std::int64_t first) { return x.startSector < first; });
    for (; it != known.end() && it->startSector == s.first; ++it) {
      if (s.first + s.count <= it->startSector + it->sectorCount) return true;
    }
    return false;
  }

  // ----- Checks: every member the pass may give, where its header stands.

  void CheckDirectoryMembers() {
    std::vector<CheckWork> work;
    for (PendingDirectory& d : pending_) {
      if (d.whole) continue;  // their check waits for a save or a preview
      for (std::uint64_t i = 0; i < d.count; ++i) {
        Slot& s = d.slots[i];
        if (s.local == kNoLocal) continue;
        const LocalEntry l = index_.locals[s.local];
        std::optional<MemberSums> given;
        // Streamed members learn their sums from the central header that names them.
        if (l.Streamed()) given = View(d.ref).Entry(i).Sums();
        work.push_back({l, given, &s.finding});
        s.checked = true;
        states_.SetState(s.local, DataState::kBroken);
      }
    }
    RunChecks(work, readers_, volume_, index_, options_, budget_, [this] { return Stopped(); });
    for (PendingDirectory& d : pending_) {
      for (Slot& s : d.slots) {
        if (s.local != kNoLocal) states_.SetState(s.local, s.finding.state);
      }
    }
  }

  // Whether the finding is what the header alone implies, so the pass need not keep it.
  static bool Plain(const LocalEntry& l, const MemberFinding& f) {
    if (l.Streamed() || !f.sumsKnown || f.sums.crc != l.values.crc ||
        f.sums.compressedSize != l.values.compressedSize ||
        f.sums.uncompressedSize != l.values.uncompressedSize)
      return false;
    const std::uint64_t end = l.DataStart() + l.values.compressedSize;
    if (f.state != DataState::kBroken) return f.dataEnd == end && f.recordEnd == end;
    return f.breakAt == 0 || f.breakAt == end;
  }

  void CheckChainMembers() {
    const std::uint64_t n = index_.locals.size();
    std::vector<CheckWork> work;
    std::vector<MemberFinding> found;
    std::vector<std::uint64_t> which;
    for (std::uint64_t from = 0; from < n && !Stopped(); from += kCheckBatch) {
      const std::uint64_t to = std::min(n, from + kCheckBatch);
      work.clear();
      which.clear();
      found.assign(static_cast<std::size_t>(to - from), MemberFinding{});
      for (std::uint64_t i = from; i < to; ++i) {
        if (states_.Has(i, LocalStates::kClaimed)) continue;
        work.push_back({index_.locals[i], std::nullopt, &found[which.size()]});
        which.push_back(i);
      }
      RunChecks(work, readers_, volume_, index_, options_, budget_, [this] { return Stopped(); });
      for (std::size_t k = 0; k < which.size(); ++k) {
        const std::uint64_t i = which[k];
        const MemberFinding& f = found[k];
        states_.SetState(i, f.state);
        if (Plain(work[k].header, f)) {
          if (f.state == DataState::kBroken && f.breakAt != 0)
            states_.Set(i, LocalStates::kBrokenAtEnd);
        } else {
          states_.Set(i, LocalStates::kDetailed);
          details_.Append({i, f});
          if (details_.MemoryBytes() > options_.index.memoryBytes / 4)
            SpillWhenLarge(details_, 0, options_.index.spillDirectory, spillError_);
        }
      }
      Progress(0.1 + 0.6 * static_cast<double>(to) / static_cast<double>(n));
    }
  }

  // What the check of an unclaimed header found.
  MemberFinding FindingOf(std::uint64_t i, const LocalEntry& l) {
    if (!states_.Checked(i)) return {};
    if (states_.Has(i, LocalStates::kDetailed)) return details_[details_.Find(i)].finding;
    MemberFinding f;
    f.state = states_.State(i);
    f.sumsKnown = true;
    f.sums = l.Sums();
    const std::uint64_t end = l.DataStart() + l.values.compressedSize;
    if (f.state != DataState::kBroken) {
      f.dataEnd = end;
      f.recordEnd = end;
    } else if (states_.Has(i, LocalStates::kBrokenAtEnd)) {
      f.breakAt = end;
    }
    return f;
  }

  // ----- Joins.

  // A directory's members in offset order.
  std::vector<std::size_t> OffsetOrder(const PendingDirectory& d,
                                       std::vector<CentralEntry>& centrals) {
    View(d.ref).Entries(d.count, centrals);
    return carve::OffsetOrder(centrals);
  }

  // Where the slot's header stands, when it was found.
  std::optional<std::uint64_t> HeaderOf(const Slot& s) {
    if (s.spliced >= 0)
      return spliced_[static_cast<std::size_t>(s.spliced)].join.record.front().begin;
    if (s.local != kNoLocal) return index_.locals[s.local].at;
    return std::nullopt;
  }
  // A member found and checked whose data break off, not joined yet.
  static bool Unjoined(const Slot& s) {
    return s.local != kNoLocal && s.checked && !Usable(s.finding) && s.join < 0;
  }
  bool SlotUsable(const Slot& s) const {
    return s.join >= 0 || s.spliced >= 0 || (s.local != kNoLocal && s.checked && Usable(s.finding));
  }
  // The slot's record as volume ranges.
  std::vector<ByteRange> RecordOf(const Slot& s) {
    if (s.spliced >= 0) return spliced_[static_cast<std::size_t>(s.spliced)].join.record;
    if (s.join >= 0) return joins_[static_cast<std::size_t>(s.join)].record;
    if (s.local != kNoLocal && s.checked && Usable(s.finding))
      return {{index_.locals[s.local].at, s.finding.recordEnd}};
    return {};
  }
  // The same for entry `c` of directory `view`: a member whole in place lies where the
  // directory's offset puts it, which costs no lookup in the index.
  std::vector<ByteRange> RecordOf(const Slot& s, const DirectoryView& view, const CentralEntry& c) {
    if (s.deferred && s.join < 0 && s.spliced < 0)
      return {{*view.RecordedBase() + c.localOffset, s.finding.recordEnd}};
    return RecordOf(s);
  }
  // Where the archive's offset 0 would lie by the place the slot's record ends.
  std::optional<std::int64_t> ShiftAfter(const Slot& s, const CentralEntry& c) {
    const std::vector<ByteRange> record = RecordOf(s);
    if (record.empty()) return std::nullopt;
    std::uint64_t length = 0;
    for (const ByteRange& r : record) length += r.size();
    return static_cast<std::int64_t>(record.back().end) -
           static_cast<std::int64_t>(c.localOffset + length);
  }

  // Where the archive's clusters lie, as its fragments found so far tell: it starts on a cluster
  // boundary (a file does), every fragment's shift and every cut and continuation are whole
  // clusters from there, and a cluster is a power of two from 512 bytes to 64 KiB.
  ClusterGrid GridOf(const PendingDirectory& d, const std::vector<CentralEntry>& centrals,
                     const std::vector<std::size_t>& order) {
    ClusterGrid grid;
    std::vector<std::uint64_t> places;
    bool haveOrigin = false;
    for (const std::size_t i : order) {
      const Slot& s = d.slots[i];
      const std::optional<std::uint64_t> header = HeaderOf(s);
      if (!header) continue;
      const std::uint64_t shift = *header - std::min(*header, centrals[i].localOffset);
      if (!haveOrigin) {
        grid.origin = shift;
        haveOrigin = true;
      }
      places.push_back(shift);
      if (s.join >= 0) {
        // Every cut and every continuation; the header and the record's end are no boundary.
        const std::vector<ByteRange>& record = joins_[static_cast<std::size_t>(s.join)].record;
        for (std::size_t r = 0; r < record.size(); ++r) {
          if (r > 0) places.push_back(record[r].begin);
          if (r + 1 < record.size()) places.push_back(record[r].end);
        }
      }
    }
    std::uint64_t step = 65536;
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    std::size_t distances = 0;  // distinct ones: members of one fragment share a shift
    for (const std::uint64_t p : places) {
      const std::uint64_t distance = p > grid.origin ? p - grid.origin : grid.origin - p;
      if (distance == 0) continue;
      ++distances;
      while (step > kSector && distance % step != 0) step /= 2;
    }
    // A few distances are whole multiples of a large power of two by chance: past 4 KiB (the
    // cluster most file systems use) the step needs many to vouch for it.
    if (distances < kDistancesForLargeClusters) step = std::min(step, kCommonestCluster);
    grid.step = step;
    return grid;
  }

  // After every directory had its joins of two pieces (cheap, and what most cuts are): the
  // members of three (those still broken whose ending is known, deflated or stored; a stream of
  // stored blocks also through more than one middle fragment), in rounds of
  // growing reach, so that members whose middle fragment lies near are found before those that
  // cannot be (a member of four fragments) spend the bound. Within a round, the members whose
  // data end nearest to where they begin go first: the places between are tried first, and
  // there are fewest of them.
  // The bytes of the directories' records that the pass holds for right: members whose data
  // checked out, or whose archive checks out by its structure, and the pieces of those joined.
  // Sorted, the touching and overlapping ones merged.
  std::vector<ByteRange> TakenBytes() {
    std::vector<ByteRange> taken;
    for (const PendingDirectory& d : pending_) {
      for (const Slot& s : d.slots) {
        if (s.local == kNoLocal || !s.checked || s.join >= 0 || s.spliced >= 0) continue;
        if (!s.deferred && s.finding.state != DataState::kVerified) continue;
        taken.push_back({index_.locals[s.local].at, s.finding.recordEnd});
      }
    }
    for (const Join& j : joins_) taken.insert(taken.end(), j.record.begin(), j.record.end());
    std::sort(taken.begin(), taken.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    std::vector<ByteRange> merged;
    for (const ByteRange& r : taken) {
      if (r.size() == 0) continue;
      if (!merged.empty() && r.begin <= merged.back().end) {
        merged.back().end = std::max(merged.back().end, r.end);
      } else {
        merged.push_back(r);
      }
    }
    return merged;
  }

  // A stored member through one middle fragment, or else through two.
  std::optional<Join> JoinStored(const LocalEntry& l, const Ending& ending, const ClusterGrid& grid,
                                 std::uint64_t share) {
    if (std::optional<Join> j = JoinStoredThroughMiddle(volume_, l, ending, grid, share, budget_))
      return j;
    return JoinStoredThroughTwoMiddles(volume_, l, ending, grid, share, budget_);
  }

  void JoinMiddlesInDirectories() {
    std::vector<CentralEntry> centrals;
    // One archive's fragments may all happen to lie whole multiples of a larger power of two
    // apart: the volume's cluster size is what the archives' fragments agree on.
    std::uint64_t mostStep = 65536;
    std::vector<std::uint64_t> ownSteps;  // of the directories in more than one fragment
    struct Try {
      std::uint64_t distance = 0;
      std::size_t directory = 0;
      std::size_t slot = 0;
      Ending ending;
      // How far the rounds before went through the places of the grid they had.
      std::uint64_t placesDone = 0;
      ClusterGrid grid{0, 0};
    };
    std::vector<Try> tries;
    for (std::size_t di = 0; di < pending_.size(); ++di) {
      PendingDirectory& d = pending_[di];
      if (d.whole) {
        // One fragment: every member has the same shift, which vouches for no step larger
        // than the commonest cluster.
        mostStep = std::min(mostStep, kCommonestCluster);
        continue;
      }
      if (Stopped()) return;
      const std::vector<std::size_t> order = OffsetOrder(d, centrals);
      ownSteps.push_back(GridOf(d, centrals, order).step);
      const DirectoryView view = View(d.ref);
      for (std::size_t k = 0; k < order.size(); ++k) {
        const Slot& s = d.slots[order[k]];
        if (!Unjoined(s)) continue;
        const LocalEntry l = index_.locals[s.local];
        if (l.values.method != kMethodDeflated && l.values.method != kMethodStored) continue;
        const std::optional<std::uint64_t> next =
            k + 1 < order.size() ? HeaderOf(d.slots[order[k + 1]]) : std::optional(view.ref.at);
        if (!next) continue;
        const std::optional<Ending> ending = EndingBefore(volume_, l, s.finding.sums, *next);
        if (!ending) continue;
        const std::uint64_t from = l.DataStart();
        tries.push_back({ending->dataEnd > from ? ending->dataEnd - from : from - ending->dataEnd,
                         di, order[k], *ending});
      }
    }
    volumeStep_ = AgreedStep(ownSteps, mostStep);
    std::stable_sort(tries.begin(), tries.end(),
                     [](const Try& a, const Try& b) { return a.distance < b.distance; });
    const std::vector<ByteRange> taken = tries.empty() ? std::vector<ByteRange>() : TakenBytes();
    // Rounds of growing shares, so that the members joined at little cost are joined before a
    // few that cannot be (their data in four fragments or more) spend the bound. A deflated
    // member's search goes on in each round from the place the last one stopped at.
    std::uint64_t reached = 0;
    for (const std::uint64_t reach : {std::uint64_t{256}, std::uint64_t{2048}, std::uint64_t{16384},
                                      options_.middlePlacesPerMember}) {
      const std::uint64_t share = std::min(reach, options_.middlePlacesPerMember);
      const std::uint64_t more = share - std::min(share, reached);
      reached = share;
      // Each directory's grid as its joins so far tell, once a round.
      std::vector<std::optional<ClusterGrid>> grids(pending_.size());
      for (Try& t : tries) {
        if (Stopped() || !budget_.Left(DeepLimit::kMiddlePlaces)) return;
        PendingDirectory& d = pending_[t.directory];
        Slot& s = d.slots[t.slot];
        if (s.join >= 0) continue;
        std::optional<ClusterGrid>& grid = grids[t.directory];
        if (!grid) {
          grid = GridOf(d, centrals, OffsetOrder(d, centrals));
          grid->step = std::min(grid->step, volumeStep_);
        }
        // The places' order is the grid's: a grid the joins since have changed starts anew.
        if (t.grid.step != grid->step || t.grid.origin != grid->origin) t.placesDone = 0;
        t.grid = *grid;
        const LocalEntry l = index_.locals[s.local];
        if (std::optional<Join> j =
                l.values.method == kMethodStored
                    ? JoinStored(l, t.ending, *grid, share)
                    : JoinThroughMiddle(volume_, l, s.finding, t.ending, *grid,
                                        t.placesDone == 0 ? share : more, budget_, taken,
                                        &t.placesDone, kMostMiddleFragments)) {
          s.ambiguous = s.ambiguous || j->ambiguous;
          s.join = static_cast<std::int32_t>(joins_.size());
          joins_.push_back(std::move(*j));
        }
      }
      if (reach >= options_.middlePlacesPerMember) return;
    }
  }

  // A broken member whose data must end right before the record at `next`.
  void JoinBeforeNext(Slot& s, std::uint64_t next) {
    const LocalEntry l = index_.locals[s.local];
    std::optional<Join> j;
    if (const std::optional<Ending> ending = EndingBefore(volume_, l, s.finding.sums, next))
      j = FindJoin(volume_, l, s.finding, std::span(&*ending, 1), options_.joinTriesPerMember,
                   budget_);
    // No whole descriptor before the next record, or none that closes the data: a cut may
    // have split it. (The descriptor's last twelve bytes after a cut read as one without its
    // signature, so an ending found is no proof that the descriptor lies whole.)
    if (!j) j = JoinCutDescriptor(volume_, l, s.finding.sums, next, budget_);
    if (j) {
      s.join = static_cast<std::int32_t>(joins_.size());
      joins_.push_back(std::move(*j));
    }
  }

  // The fields a cut header keeps whatever the cut took: method, time stamp, name length.
  static std::uint64_t CutHeadKey(const MemberValues& v, std::uint64_t nameLength) {
    return (std::uint64_t{v.method} << 48) | (nameLength << 32) | (std::uint64_t{v.modTime} << 16) |
           v.modDate;
  }

  // A header a cut split after a broken member, to be placed by the index's cut headers once
  // every directory has said which it wants.
  struct CutHeadWanted {
    Slot* slot;
    Slot* before;
    CentralEntry central;
    std::uint64_t next;
    std::int64_t shiftNext;
  };

  // The cut headers whose fixed fields lie whole before the cut and whose key one of `wanted`
  // has, by key and place: one pass over the index.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> CutHeadsByKey(
      const std::vector<CutHeadWanted>& wanted) {
    std::vector<std::uint64_t> keys(wanted.size());
    std::transform(wanted.begin(), wanted.end(), keys.begin(), [](const CutHeadWanted& w) {
      return CutHeadKey(w.central.values, w.central.nameLength);
    });
    std::sort(keys.begin(), keys.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> keyed;
    for (std::uint64_t k = 0; k < index_.cutHeads.size(); ++k) {
      if (Stopped() || !budget_.Spend(DeepLimit::kCandidates)) break;
      const std::uint64_t at = index_.cutHeads[k];
      if (kSector - at % kSector < kLocalHeaderFixedBytes) continue;
      const core::ByteBuffer b = ReadVolume(volume_, at, kLocalHeaderFixedBytes);
      if (b.size() < kLocalHeaderFixedBytes) continue;
      MemberValues v;
      ReadMemberValues(b, 4, v);
      const std::uint64_t key = CutHeadKey(v, FieldAt(b, 26, 2).value_or(0));
      if (std::binary_search(keys.begin(), keys.end(), key)) keyed.emplace_back(key, at);
    }
    std::sort(keyed.begin(), keyed.end());
    return keyed;
  }

  // Where the header of entry `c` may begin when a cut split it and nothing before it tells the
  // fragment's place: cut headers whose fixed fields agree with the entry and whose name, up to
  // the cut, is its name. Nearest to `near` first.
  std::vector<std::uint64_t> CutHeadsOf(
      const std::vector<std::pair<std::uint64_t, std::uint64_t>>& keyed, const CentralEntry& c,
      std::uint64_t near) {
    std::vector<std::uint64_t> found;
    const std::uint64_t key = CutHeadKey(c.values, c.nameLength);
    const core::ByteBuffer name =
        ReadVolume(volume_, c.at + kCentralHeaderFixedBytes, c.nameLength);
    for (auto it =
             std::lower_bound(keyed.begin(), keyed.end(), std::make_pair(key, std::uint64_t{0}));
         it != keyed.end() && it->first == key; ++it) {
      if (!budget_.Spend(DeepLimit::kCandidates)) break;
      const std::uint64_t at = it->second;
      const std::uint64_t kept = kSector - at % kSector;
      const std::optional<LocalHeader> fixed =
          ParseLocalHeader(ReadVolume(volume_, at, kLocalHeaderFixedBytes));
      if (!fixed) continue;
      const core::ByteBuffer bytes = ReadVolume(volume_, at, fixed->Length());
      const std::optional<LocalHeaderSpan> h = ParseLocalHeaderSpan(bytes);
      if (!h) continue;
      LocalEntry l;
      l.at = at;
      l.values = h->values;
      l.nameLength = static_cast<std::uint16_t>(h->name.size());
      l.extraLength = static_cast<std::uint16_t>(h->extra.size());
      if (!FieldsAgree(l, c) || h->Length() <= kept || name.size() != h->name.size()) continue;
      const std::size_t before = static_cast<std::size_t>(
          std::min<std::uint64_t>(name.size(), kept - kLocalHeaderFixedBytes));
      if (!std::equal(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(before),
                      h->name.begin()))
        continue;
      found.push_back(at);
    }
    std::sort(found.begin(), found.end(), [&](std::uint64_t a, std::uint64_t b) {
      return (a > near ? a - near : near - a) < (b > near ? b - near : near - b);
    });
    if (found.size() > kMostCutHeadsTried) found.resize(kMostCutHeadsTried);
    return found;
  }

  // The header at one of `places` (the first that splices) for `s`, whose entry is `c`, read on
  // across the cut where the fragment holding `next` puts its rest.
  bool SpliceAt(Slot& s, const CentralEntry& c, std::span<const std::uint64_t> places,
                std::uint64_t next, std::int64_t shiftNext) {
    std::optional<MemberSums> given;
    if ((c.values.flags & kFlagDataDescriptor) != 0) given = c.Sums();
    for (const std::uint64_t at : places) {
      // The fragment's shift as this header's place gives it.
      const std::int64_t shift =
          static_cast<std::int64_t>(at) - static_cast<std::int64_t>(c.localOffset);
      const std::uint64_t cut = (at / kSector + 1) * kSector;
      const std::int64_t resume = static_cast<std::int64_t>(cut) - shift + shiftNext;
      if (resume < 0) continue;
      std::optional<HeaderJoin> j = SpliceHeader(volume_, at, static_cast<std::uint64_t>(resume),
                                                 given, next, &index_, options_, budget_);
      if (!j || !SameMember(j->entry, c)) continue;
      s.spliced = static_cast<std::int32_t>(spliced_.size());
      spliced_.push_back(std::move(*j));
      return true;
    }
    return false;
  }

  void JoinInDirectories() {
    std::vector<CentralEntry> centrals;
    std::vector<CutHeadWanted> wanted;
    for (PendingDirectory& d : pending_) {
      if (d.whole) continue;  // every header found, nothing in it broken
      if (Stopped() || !budget_.Left(DeepLimit::kJoinTries)) return;
      const DirectoryView view = View(d.ref);
      const std::vector<std::size_t> order = OffsetOrder(d, centrals);
      // A broken member whose successor is known: its data must end right before it.
      for (std::size_t k = 0; k < order.size(); ++k) {
        Slot& s = d.slots[order[k]];
        if (!Unjoined(s)) continue;
        std::optional<std::uint64_t> next;
        if (k + 1 < order.size()) {
          next = HeaderOf(d.slots[order[k + 1]]);
        } else {
          next = view.ref.at;
        }
        if (!next) continue;
        JoinBeforeNext(s, *next);
      }
      // A member whose header was cut: its first bytes end the fragment of the member before,
      // the rest begins the fragment of the member after.
      for (std::size_t k = 1; k < order.size(); ++k) {
        Slot& s = d.slots[order[k]];
        if (s.local != kNoLocal) continue;
        Slot& before = d.slots[order[k - 1]];
        const std::optional<std::int64_t> shiftBefore = ShiftAfter(before, centrals[order[k - 1]]);
        // The member before broken as well: its data run over a cut into the fragment where
        // this header begins, so only the header itself can tell where that fragment lies.
        if (!shiftBefore && !Unjoined(before)) continue;
        std::optional<std::uint64_t> next;
        std::optional<std::int64_t> shiftNext;
        if (k + 1 < order.size()) {
          next = HeaderOf(d.slots[order[k + 1]]);
          if (next)
            shiftNext = static_cast<std::int64_t>(*next) -
                        static_cast<std::int64_t>(centrals[order[k + 1]].localOffset);
        } else if (view.end) {
          next = view.ref.at;
          shiftNext = static_cast<std::int64_t>(view.ref.at) -
                      static_cast<std::int64_t>(view.end->directoryOffset);
        }
        if (!next || !shiftNext) continue;
        const CentralEntry& c = centrals[order[k]];
        if (!shiftBefore) {
          wanted.push_back({&s, &before, c, *next, *shiftNext});
          continue;
        }
        const std::int64_t at = *shiftBefore + static_cast<std::int64_t>(c.localOffset);
        if (at < 0) continue;
        const std::uint64_t place = static_cast<std::uint64_t>(at);
        SpliceAt(s, c, std::span(&place, 1), *next, *shiftNext);
      }
    }
    if (wanted.empty() || Stopped()) return;
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> keyed = CutHeadsByKey(wanted);
    for (CutHeadWanted& w : wanted) {
      if (Stopped() || !budget_.Left(DeepLimit::kJoinTries)) return;
      const std::vector<std::uint64_t> places =
          CutHeadsOf(keyed, w.central, index_.locals[w.before->local].at);
      if (!SpliceAt(*w.slot, w.central, places, w.next, w.shiftNext)) continue;
      // Now the member before has where its data must end.
      if (w.before->join < 0) JoinBeforeNext(*w.before, HeaderOf(*w.slot).value_or(0));
    }
  }

  // Records a whole record leads to: no cut member's data can end there.
  void MarkReachedAt(std::uint64_t at) {
    const std::uint64_t l = LocalAt(at, nextHint_);
    if (l < index_.locals.size()) states_.Set(l, LocalStates::kReached);
    const std::uint64_t d = index_.descriptors.FindFrom(at, descriptorHint_);
    if (d < index_.descriptors.size()) descriptorReached_[d] = true;
    const auto s = std::lower_bound(directoryStarts_.begin(), directoryStarts_.end(), at);
    if (s != directoryStarts_.end() && *s == at)
      directoryReached_[static_cast<std::size_t>(s - directoryStarts_.begin())] = true;
  }

  void MarkReached() {
    for (std::uint64_t k = 0; k < directories_.refs.size(); ++k)
      directoryStarts_.push_back(directories_.refs[k].at);
    std::sort(directoryStarts_.begin(), directoryStarts_.end());
    directoryStarts_.erase(std::unique(directoryStarts_.begin(), directoryStarts_.end()),
                           directoryStarts_.end());
    directoryReached_.assign(directoryStarts_.size(), false);
    // Along the volume, so that the lookups walk the index's pages in turn.
    std::vector<const PendingDirectory*> along;
    along.reserve(pending_.size());
    for (const PendingDirectory& d : pending_) along.push_back(&d);
    std::sort(along.begin(), along.end(), [](const PendingDirectory* a, const PendingDirectory* b) {
      return a->ref.at < b->ref.at;
    });
    for (const PendingDirectory* d : along) {
      for (const Slot& s : d->slots) {
        if (s.local != kNoLocal && s.checked && Usable(s.finding)) {
          MarkReachedAt(s.finding.recordEnd);
          MarkReachedAt(s.finding.dataEnd);
        }
        if (s.join >= 0) MarkReachedAt(joins_[static_cast<std::size_t>(s.join)].recordEnd);
        if (s.spliced >= 0)
          MarkReachedAt(spliced_[static_cast<std::size_t>(s.spliced)].join.recordEnd);
      }
    }
    const std::uint64_t n = index_.locals.size();
    for (std::uint64_t i = 0; i < n; ++i) {
      if (states_.Has(i, LocalStates::kClaimed) || !states_.Checked(i)) continue;
      if (states_.State(i) == DataState::kBroken) continue;
      const LocalEntry l = index_.locals[i];
      const MemberFinding f = FindingOf(i, l);
      MarkReachedAt(f.recordEnd);
      if (f.dataEnd != f.recordEnd) MarkReachedAt(f.dataEnd);
    }
  }

  void BuildAnchors() {
    std::vector<Anchor> anchors;
    const std::uint64_t n = index_.locals.size();
    std::uint64_t d = 0;
    std::size_t s = 0;
    auto add = [&](const Anchor& a) {
      if (anchors.size() >= options_.mostAnchors) {
        budget_.MarkSpent(DeepLimit::kAnchors);
        return false;
      }
      anchors.push_back(a);
      return true;
    };
    // Merged in volume order from the three kinds.
    for (std::uint64_t i = 0; i <= n; ++i) {
      const std::uint64_t at = i < n ? index_.locals[i].at : UINT64_MAX;
      while (d < index_.descriptors.size() && index_.descriptors[d].at < at) {
        if (!descriptorReached_[d] &&
            !add({index_.descriptors[d].at, Anchor::Kind::kDataDescriptor}))
          break;
        ++d;
      }
      while (s < directoryStarts_.size() && directoryStarts_[s] < at) {
        if (!directoryReached_[s] && !add({directoryStarts_[s], Anchor::Kind::kCentralHeader}))
          break;
        ++s;
      }
      if (i == n) break;
      if (!states_.Has(i, LocalStates::kReached) && !add({at, Anchor::Kind::kLocalHeader})) break;
    }
    anchors_ = AnchorIndex(std::move(anchors), index_.descriptors);
    // Joins already made in directories used the records they end at.
    for (const Join& j : joins_) {
      const std::size_t a = anchors_.Find(j.recordEnd);
      if (a < anchors_.size()) anchors_.Take(a);
    }
  }

  std::optional<Join> JoinByAnchors(const LocalEntry& l, const MemberFinding& f) {
    const std::vector<Ending> endings =
        anchors_.EndingsFor(volume_, l, f, options_.anchorsPerMember, budget_);
    std::optional<Join> j;
    if (!endings.empty())
      j = FindJoin(volume_, l, f, endings, options_.joinTriesPerMember, budget_);
    if (!j) j = JoinCutDescriptorByAnchors(l, f);
    if (j && j->anchor < anchors_.size()) anchors_.Take(j->anchor);
    return j;
  }

  // A streamed member whose descriptor a cut split in its signature, no directory naming the
  // record after it: the descriptor's rest, its sums whole, begins the fragment that holds that
  // record a few bytes into a sector. Each header the index holds at such a place is tried with
  // the sums the bytes before it give, which must close the data right before the cut.
  std::optional<Join> JoinCutDescriptorByAnchors(const LocalEntry& l, const MemberFinding& f) {
    if (!l.Streamed()) return std::nullopt;
    std::optional<Join> found;
    int looked = 0;
    for (const bool zip64 : {false, true}) {
      const std::uint64_t length = zip64 ? kZip64DataDescriptorBytes : kDataDescriptorBytes;
      const std::uint64_t afterSignature = length - 4;
      for (std::uint64_t rest = afterSignature; rest < length && !found; ++rest) {
        anchors_.HeadersNear(static_cast<std::uint32_t>(rest), l.DataStart(), [&](std::size_t a) {
          if (looked++ >= options_.anchorsPerMember || !budget_.Spend(DeepLimit::kAnchors))
            return false;
          const std::uint64_t next = anchors_[a].at;
          if (anchors_.Taken(a) || next <= l.DataStart() + afterSignature) return true;
          core::ByteBuffer bytes{'P', 'K', 7, 8};
          const core::ByteBuffer tail = ReadVolume(volume_, next - afterSignature, afterSignature);
          bytes.insert(bytes.end(), tail.begin(), tail.end());
          const std::optional<MemberSums> given = ParseDataDescriptor(bytes, zip64);
          if (!given || (f.sumsKnown && (given->crc != f.sums.crc ||
                                         given->compressedSize != f.sums.compressedSize)))
            return true;
          found = JoinCutDescriptor(volume_, l, *given, next, budget_);
          if (!found) return true;
          found->anchor = a;
          return false;
        });
      }
      if (found) break;
    }
    return found;
  }

  void JoinBroken() {
    // Members of directories whose successor is not known, then those no directory names.
    for (PendingDirectory& d : pending_) {
      for (Slot& s : d.slots) {
        if (Stopped() || !budget_.Left(DeepLimit::kJoinTries)) return;
        if (!Unjoined(s)) continue;
        if (std::optional<Join> j = JoinByAnchors(index_.locals[s.local], s.finding)) {
          s.join = static_cast<std::int32_t>(joins_.size());
          joins_.push_back(std::move(*j));
        }
      }
    }
    const std::uint64_t n = index_.locals.size();
    for (std::uint64_t i = 0; i < n; ++i) {
      if ((i & 255) == 0 &&
          (Stopped() || !budget_.Left(DeepLimit::kJoinTries) || !budget_.Left(DeepLimit::kAnchors)))
        return;
      if (states_.Has(i, LocalStates::kClaimed) || !states_.Checked(i) ||
          states_.State(i) != DataState::kBroken)
        continue;
      const LocalEntry l = index_.locals[i];
      if (std::optional<Join> j = JoinByAnchors(l, FindingOf(i, l))) {
        chainJoins_.emplace(i, static_cast<std::int32_t>(joins_.size()));
        joins_.push_back(std::move(*j));
      }
    }
  }

  // Whether an unclaimed header gives a member where it stands (whole, or joined).
  bool UsableAt(std::uint64_t i) const {
    return chainJoins_.count(i) != 0 ||
           (states_.Checked(i) && states_.State(i) != DataState::kBroken);
  }

  // Headers that a cut may have split, no directory explaining them: signatures whose header
  // runs over a sector boundary and that give no whole member where they stand.
  void JoinCutHeaders() {
    std::vector<std::uint64_t> starts;
    for (std::uint64_t k = 0; k < index_.cutHeads.size(); ++k) starts.push_back(index_.cutHeads[k]);
    // Where a whole member ends and no header follows, the next header may have been cut in
    // its very signature, which the index then does not hold.
    const std::uint64_t n = index_.locals.size();
    for (std::uint64_t i = 0; i < n; ++i) {
      if (states_.Has(i, LocalStates::kClaimed) || !states_.Checked(i) ||
          states_.State(i) == DataState::kBroken)
        continue;
      const LocalEntry l = index_.locals[i];
      const std::uint64_t next = FindingOf(i, l).recordEnd;
      if (kSector - next % kSector < 4 && LocalAt(next, nextHint_) == n) starts.push_back(next);
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<std::uint64_t> cutHeaders;
    for (const std::uint64_t at : starts) {
      if (Stopped() || !budget_.Left(DeepLimit::kJoinTries)) return;
      const std::uint64_t i = LocalAt(at, hint_);
      if (i < n && (states_.Has(i, LocalStates::kClaimed) || UsableAt(i))) continue;
      if (!MayBeCutHeader(volume_, at)) continue;
      cutHeaders.push_back(at);
      Take(FindHeaderJoin(volume_, at, anchors_, &index_, options_, budget_));
    }
    if (cutHeaders.empty()) return;
    std::vector<std::uint64_t> fieldCut;
    for (const std::uint64_t at : cutHeaders) {
      if (kSector - at % kSector < kLocalHeaderFixedBytes && chainSpliced_.count(at) == 0)
        fieldCut.push_back(at);
    }
    if (fieldCut.size() > options_.mostFieldCutHeads) {
      budget_.MarkSpent(DeepLimit::kFieldCuts);
      fieldCut.resize(static_cast<std::size_t>(options_.mostFieldCutHeads));
    }
    for (const FieldSplice& s : FindFieldSplices(volume_, fieldCut, anchors_, budget_)) {
      if (Stopped() || !budget_.Left(DeepLimit::kJoinTries)) return;
      if (chainSpliced_.count(s.at) != 0 || anchors_.Taken(s.anchor)) continue;
      std::optional<HeaderJoin> j = SpliceHeader(volume_, s.at, s.resume, std::nullopt,
                                                 anchors_[s.anchor].at, &index_, options_, budget_);
      if (j) j->join.anchor = s.anchor;
      Take(std::move(j));
    }
  }

  // Takes a member joined across its cut header in place of what its first bytes gave.
  void Take(std::optional<HeaderJoin> joined) {
    if (!joined) return;
    if (joined->join.anchor < anchors_.size()) anchors_.Take(joined->join.anchor);
    const std::uint64_t at = joined->join.record.front().begin;
    chainSpliced_[at] = static_cast<std::int32_t>(spliced_.size());
    spliced_.push_back(std::move(*joined));
  }

  // ----- Entries.

  // Every member's next record is led to: no chain starts there.
  void MarkLedTo() {
    const std::uint64_t n = index_.locals.size();
    auto ledTo = [&](std::optional<std::uint64_t> at) {
      if (!at) return;
      const std::uint64_t l = LocalAt(*at, nextHint_);
      if (l < n) states_.Set(l, LocalStates::kLedTo);
      if (chainSpliced_.count(*at) != 0) splicedLedTo_.insert(*at);
    };
    for (const PendingDirectory& d : pending_) {
      for (const Slot& s : d.slots) {
        if (s.join >= 0) {
          ledTo(joins_[static_cast<std::size_t>(s.join)].recordEnd);
        } else if (s.spliced >= 0) {
          ledTo(spliced_[static_cast<std::size_t>(s.spliced)].join.recordEnd);
        } else if (s.local != kNoLocal && s.checked) {
          ledTo(NextAfter(index_.locals[s.local], s.finding));
        }
      }
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      if (states_.Has(i, LocalStates::kClaimed) || !states_.Checked(i)) continue;
      ledTo(NextOf(i));
    }
    for (const auto& [at, k] : chainSpliced_)
      ledTo(spliced_[static_cast<std::size_t>(k)].join.recordEnd);
  }

  // Where the next record stands after the unclaimed header `i`.
  std::optional<std::uint64_t> NextOf(std::uint64_t i) {
    if (const auto j = chainJoins_.find(i); j != chainJoins_.end())
      return joins_[static_cast<std::size_t>(j->second)].recordEnd;
    const LocalEntry l = index_.locals[i];
    return NextAfter(l, FindingOf(i, l));
  }

  bool Room(const DeepEntry& e, std::uint64_t names) {
    if (entryCount_ >= options_.mostEntries ||
        memberCount_ + e.members.size() >= options_.mostMembers ||
        nameBytes_ + names > options_.mostNameBytes) {
      budget_.MarkSpent(DeepLimit::kEntries);
      return false;
    }
    return true;
  }
  void Keep(DeepEntry e) {
    ++entryCount_;
    memberCount_ += e.members.size();
    nameBytes_ += e.pool.size();
    if (spillError_.empty() && !store_.Add(std::move(e))) spillError_ = store_.error();
  }

  // No archive of one directory or one chain is given more members than the index keeps of one
  // run of central headers.
  std::uint64_t MostInOneArchive() const {
    return std::min<std::uint64_t>(options_.mostMembers, kMostArchiveMembers);
  }

  // The archive's bytes in order, when every one of them is placed: its members' records
  // where the directory's offsets put them, one fragment running on until a member's record
  // or a join begins another, then the directory and end records. Nothing when a member is
  // missing, or two pieces would not meet where the offsets say.
  std::optional<std::vector<ByteRange>> ExactPieces(const PendingDirectory& d,
                                                    const std::vector<CentralEntry>& centrals,
                                                    const std::vector<std::size_t>& order) {
    if (!Complete(d)) return std::nullopt;
    const DirectoryView view = View(d.ref);
    std::vector<ByteRange> pieces;
    std::uint64_t reached = 0;  // the archive offset where the last record ended
    for (const std::size_t i : order) {
      // A member whose join may not be its own bytes (another layout matched as well, or might
      // have by chance) is not the original's, wherever its pieces lie.
      const Slot& s = d.slots[i];
      if (s.join >= 0 && joins_[static_cast<std::size_t>(s.join)].ambiguous) return std::nullopt;
      const std::vector<ByteRange> record = RecordOf(s, view, centrals[i]);
      if (record.empty()) return std::nullopt;
      const std::uint64_t offset = centrals[i].localOffset;
      if (offset < reached) return std::nullopt;
      const std::uint64_t gap = offset - reached;
      if (pieces.empty()) {
        if (record.front().begin < offset) return std::nullopt;
        pieces.push_back({record.front().begin - offset, record.front().end});
      } else if (record.front().begin == pieces.back().end + gap) {
        pieces.back().end = record.front().end;  // the same fragment runs on
      } else if (gap == 0) {
        pieces.push_back(record.front());  // a fragment begins with this record
      } else {
        return std::nullopt;
      }
      std::uint64_t length = 0;
      for (std::size_t r = 0; r < record.size(); ++r) {
        length += record[r].size();
        if (r > 0) pieces.push_back(record[r]);
      }
      reached = offset + length;
    }
    const std::uint64_t directoryOffset = view.end->directoryOffset;
    if (directoryOffset < reached) return std::nullopt;
    const std::uint64_t gap = directoryOffset - reached;
    const std::vector<ByteRange> directory = view.Pieces();
    if (view.ref.at == pieces.back().end + gap) {
      pieces.back().end = directory.front().end;
    } else if (gap == 0) {
      pieces.push_back(directory.front());
    } else {
      return std::nullopt;
    }
    pieces.insert(pieces.end(), directory.begin() + 1, directory.end());
    return pieces;
  }

  // Whether the directory holds every entry its end record announces: its entry is then its
  // members alone, with no chain of headers after them.
  bool Complete(const PendingDirectory& d) const {
    const DirectoryView view = View(d.ref);
    return view.Complete() && d.count == view.Count();
  }

  void DirectoryEntries() {
    std::vector<CentralEntry> centrals;
    // The entries of complete directories read the volume and change nothing the pass keeps:
    // they are built on the pass's threads, a batch at a time so that what waits to be kept
    // stays bounded. Every entry is kept (or not) here, in the directories' order, as the
    // entries' bounds require.
    const std::size_t parts = readers_.size() + 1;
    std::vector<std::optional<DeepEntry>> built;
    std::vector<std::size_t> complete;  // of the batch, built on the threads
    for (std::size_t first = 0; first < pending_.size();) {
      if (Stopped()) break;
      std::size_t last = first;
      std::uint64_t members = 0;
      complete.clear();
      while (last < pending_.size() && (last == first || members < kBatchMembers)) {
        members += pending_[last].count;
        if (Complete(pending_[last])) complete.push_back(last);
        ++last;
      }
      built.assign(last - first, std::nullopt);
      auto build = [&](std::size_t part, std::size_t from, std::size_t to) {
        VolumeReader& volume = part == 0 ? volume_ : *readers_[part - 1];
        std::vector<CentralEntry> theirs;
        for (std::size_t w = from; w < to; ++w)
          built[complete[w] - first] = EntryOf(pending_[complete[w]], volume, theirs);
      };
      {
        const bool shared = parts > 1 && complete.size() > 1;
        const SharedLookups lookups(index_, &directories_, shared ? parts : 1);
        InStretches(complete.size(), shared ? parts : 1, build);
      }
      for (std::size_t k = first; k < last; ++k) {
        std::optional<DeepEntry>& e = built[k - first];
        if (!e) e = EntryOf(pending_[k], volume_, centrals);
        if (e && Room(*e, e->pool.size())) Keep(std::move(*e));
        std::vector<Slot>().swap(pending_[k].slots);
      }
      first = last;
    }
  }

  // The entry the directory gives, when any of its members can be saved: its members, the
  // headers chaining on after a directory cut short, its fragments and comment.
  std::optional<DeepEntry> EntryOf(const PendingDirectory& d, VolumeReader& volume,
                                   std::vector<CentralEntry>& centrals) {
    const DirectoryView view = View(d.ref);
    const std::vector<std::size_t> order = OffsetOrder(d, centrals);
    DeepEntry e;
    std::optional<std::uint64_t> lastUsed;
    // The directory's headers in one read per piece: names, extra fields and comments.
    std::vector<std::pair<std::uint64_t, core::ByteBuffer>> reads;
    for (const ByteRange& r : view.Pieces()) {
      if (r.size() <= kDirectoryRead) {
        core::ByteBuffer bytes(static_cast<std::size_t>(r.size()));
        bytes.resize(volume.ReadOnce(r.begin, bytes));
        reads.emplace_back(r.begin, std::move(bytes));
      }
    }
    e.members.reserve(static_cast<std::size_t>(d.count));
    e.pieces.reserve(static_cast<std::size_t>(d.count));
    for (std::uint64_t i = 0; i < d.count; ++i) {
      const Slot& s = d.slots[i];
      std::optional<CentralRecord> c;
      if (const SplicedCentral* spliced = view.SplicedAt(i)) {
        c = spliced->record;
      } else {
        for (const auto& [at, bytes] : reads) {
          if (centrals[i].at >= at && centrals[i].End() <= at + bytes.size()) {
            c = ParseCentralRecord(
                core::ByteView(bytes).subspan(static_cast<std::size_t>(centrals[i].at - at)),
                centrals[i].at);
            break;
          }
        }
        if (!c) c = ReadCentralRecord(volume, centrals[i].at);
      }
      if (!c) continue;  // the volume went away under the pass
      DeepMember m = MemberFromCentral(*c);
      m.ambiguous = s.ambiguous;
      const std::vector<ByteRange> record = RecordOf(s, view, centrals[i]);
      if (!record.empty()) {
        MemberSums sums;
        if (s.spliced >= 0) {
          const HeaderJoin& h = spliced_[static_cast<std::size_t>(s.spliced)];
          m.health = HealthOf(h.finding);
          sums = h.finding.sums;
        } else if (s.join >= 0) {
          m.health = MemberHealth::kVerified;
          sums = joins_[static_cast<std::size_t>(s.join)].sums;
        } else {
          m.health = s.deferred ? MemberHealth::kUnchecked : HealthOf(s.finding);
          sums = s.finding.sums;
        }
        m.crc = sums.crc;
        m.compressedSize = sums.compressedSize;
        m.uncompressedSize = sums.uncompressedSize;
        lastUsed = i;
      }
      e.Add(m, c->name, WithoutZip64Extra(c->extra), c->comment, record);
    }
    // A directory cut short names only the members before the cut; the headers go on
    // chaining after the last member it names.
    const bool complete = Complete(d);
    if (!complete && lastUsed) {
      const Slot& s = d.slots[*lastUsed];
      std::optional<std::uint64_t> next;
      if (s.join >= 0) {
        next = joins_[static_cast<std::size_t>(s.join)].recordEnd;
      } else if (s.spliced >= 0) {
        next = spliced_[static_cast<std::size_t>(s.spliced)].join.recordEnd;
      } else {
        next = NextAfter(index_.locals[s.local], s.finding);
      }
      FollowChain(next, e);
    }
    e.Count();
    if (e.health.Saved() == 0) return std::nullopt;
    const std::optional<std::vector<ByteRange>> exact =
        complete ? ExactPieces(d, centrals, order) : std::nullopt;
    e.exact = exact.has_value();
    e.intact = e.exact && exact->size() == 1;
    e.fragments = e.exact ? *exact : FragmentsOf(e);
    if (view.end)
      e.comment = ReadVolume(volume, view.end->at + kEndRecordFixedBytes, view.end->commentLength);
    return e;
  }

  // A member of a chain: the header at `at` (joined across a cut, or as it stands) when no
  // directory took it and no chain has yet.
  struct ChainLink {
    std::uint64_t at = 0;
    std::int32_t spliced = -1;  // into spliced_; otherwise the index's header at `at`
    MemberHealth health = MemberHealth::kLost;
    MemberSums sums;
    // The record in at most two pieces (a join's cut and continuation), held in place: a chain
    // may be a million members long.
    ByteRange record[2];
    std::uint8_t pieces = 0;
    std::optional<std::uint64_t> next;

    void SetRecord(const std::vector<ByteRange>& r) {
      pieces = static_cast<std::uint8_t>(std::min<std::size_t>(2, r.size()));
      for (std::size_t k = 0; k < pieces; ++k) record[k] = r[k];
    }
  };
  // `known`: the index's header at `at`, when the caller knows it.
  std::optional<ChainLink> LinkAt(std::uint64_t at, std::optional<std::uint64_t> known) {
    ChainLink link;
    link.at = at;
    const std::uint64_t n = index_.locals.size();
    const std::uint64_t i = known ? *known : LocalAt(at, nextHint_);
    if (const auto s = chainSpliced_.find(at); s != chainSpliced_.end()) {
      if (!splicedVisited_.insert(at).second) return std::nullopt;
      if (i < n) states_.Set(i, LocalStates::kVisited);
      const HeaderJoin& h = spliced_[static_cast<std::size_t>(s->second)];
      link.spliced = s->second;
      link.health = HealthOf(h.finding);
      link.SetRecord(h.join.record);
      link.next = h.join.recordEnd;
      link.sums = h.finding.sums;
      return link;
    }
    if (i >= n || states_.Has(i, LocalStates::kClaimed) || states_.Has(i, LocalStates::kVisited) ||
        !states_.Checked(i))
      return std::nullopt;
    states_.Set(i, LocalStates::kVisited);
    const LocalEntry l = index_.locals[i];
    if (const auto j = chainJoins_.find(i); j != chainJoins_.end()) {
      const Join& join = joins_[static_cast<std::size_t>(j->second)];
      link.health = MemberHealth::kVerified;
      link.SetRecord(join.record);
      link.next = join.recordEnd;
      link.sums = join.sums;
    } else {
      const MemberFinding f = FindingOf(i, l);
      link.health = HealthOf(f);
      if (Usable(f)) link.SetRecord({{at, f.recordEnd}});
      link.next = NextAfter(l, f);
      link.sums = f.sums;
    }
    return link;
  }

  // Appends the members whose headers chain on from `at`, up to one another archive holds or
  // one already visited. Their headers are read for the saved file's directory only when the
  // chain gives something to save.
  void FollowChain(std::optional<std::uint64_t> at, DeepEntry& e,
                   std::optional<std::uint64_t> known = std::nullopt) {
    std::vector<ChainLink> links;
    bool usable = false;
    while (at && e.members.size() + links.size() < MostInOneArchive()) {
      std::optional<ChainLink> link = LinkAt(*at, known);
      known.reset();
      if (!link) break;
      usable = usable || link->health != MemberHealth::kLost;
      at = link->next;
      links.push_back(*link);
    }
    if (!usable) return;
    e.members.reserve(e.members.size() + links.size());
    e.pieces.reserve(e.pieces.size() + links.size());
    for (const ChainLink& link : links) {
      std::optional<LocalRecord> read;
      const LocalRecord* header = nullptr;
      if (link.spliced >= 0) {
        header = &spliced_[static_cast<std::size_t>(link.spliced)].header;
      } else if ((read = ReadLocalRecord(volume_, link.at))) {
        header = &*read;
      }
      if (header == nullptr) return;  // the volume went away under the pass
      DeepMember m = MemberFromLocal(*header);
      m.health = link.health;
      if (m.health != MemberHealth::kLost) {
        m.crc = link.sums.crc;
        m.compressedSize = link.sums.compressedSize;
        m.uncompressedSize = link.sums.uncompressedSize;
      }
      e.Add(m, header->name, WithoutZip64Extra(header->extra), {},
            std::span(link.record, link.pieces));
    }
  }

  void ChainEntries() {
    const std::uint64_t n = index_.locals.size();
    auto chainFrom = [&](std::uint64_t at, std::optional<std::uint64_t> known) {
      DeepEntry e;
      FollowChain(at, e, known);
      e.Count();
      if (e.health.Saved() == 0 || !Room(e, e.pool.size())) return;
      e.fragments = FragmentsOf(e);
      Keep(std::move(e));
    };
    auto spliced = chainSpliced_.begin();
    for (std::uint64_t i = 0; i <= n; ++i) {
      if ((i & 4095) == 0 && Stopped()) break;
      const std::uint64_t at = i < n ? index_.locals[i].at : UINT64_MAX;
      // Headers joined across a cut start chains of their own where nothing leads to them;
      // they stand in for what the index has at their place.
      for (; spliced != chainSpliced_.end() && spliced->first <= at; ++spliced) {
        if (splicedLedTo_.count(spliced->first) == 0) chainFrom(spliced->first, std::nullopt);
      }
      if (i == n) break;
      if (states_.Has(i, LocalStates::kClaimed) || states_.Has(i, LocalStates::kLedTo) ||
          states_.Has(i, LocalStates::kVisited) || !states_.Checked(i) ||
          chainSpliced_.count(at) != 0)
        continue;
      chainFrom(at, i);
    }
  }

  // Drops intact archives the plain scan listed (`known`, sorted by first sector: an entry that
  // starts where the archive does and holds all of it), and archives that lie inside a member
  // of another archive found here.
  // An archive that merely lies inside a listed extent is another archive: the plain walk can
  // run on past an archive's end into the next.
  void KeepWithoutRepeats() {
    // Every member's bytes, by first byte, each range's end made the furthest end reached so
    // far: a fragment lies inside some member when a member starting before it reaches its end.
    std::vector<ByteRange> memberData;
    for (std::size_t k = 0; k < store_.size(); ++k) {
      const std::optional<std::vector<ByteRange>> pieces = store_.Pieces(k);
      if (!pieces) {
        spillError_ = store_.error();
        return;
      }
      memberData.insert(memberData.end(), pieces->begin(), pieces->end());
    }
    std::sort(memberData.begin(), memberData.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < memberData.size(); ++i)
      memberData[i].end = std::max(memberData[i].end, memberData[i - 1].end);
    auto insideMember = [&](const ByteRange& f) {
      const auto it =
          std::lower_bound(memberData.begin(), memberData.end(), f.begin,
                           [](const ByteRange& r, std::uint64_t v) { return r.begin < v; });
      return it != memberData.begin() && std::prev(it)->end >= f.end;
    };
    auto listed = [&](const DeepSummary& e) {
      if (!e.intact) return false;
      const std::vector<SectorRange> sectors = e.FragmentSectors();
      return std::all_of(sectors.begin(), sectors.end(),
                         [&](const SectorRange& s) { return HeldFromItsStart(known_, s); });
    };
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < store_.size(); ++k) {
      const DeepSummary& e = store_.Summary(k);
      const bool nested = std::all_of(e.fragments.begin(), e.fragments.end(), insideMember);
      if (listed(e) || (nested && !e.fragments.empty())) continue;
      kept.push_back(k);
    }
    // In volume order of their first byte; those that start alike in the order they were made.
    std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
      return store_.Summary(a).FirstByte() < store_.Summary(b).FirstByte();
    });
    store_.Keep(kept);
  }

  VolumeReader& volume_;
  DeepIndex& index_;
  const DeepOptions& options_;
  const DeepCallbacks& callbacks_;
  std::vector<KnownExtent> known_;  // the plain scan's entries, by first sector
  DeepBudget budget_;
  std::vector<std::unique_ptr<VolumeReader>> readers_;
  std::atomic<bool> stopped_ = false;
  std::string spillError_;
  LocalStates states_;
  std::uint64_t hint_ = 0;            // lookups of a walk over the headers in order
  std::uint64_t nextHint_ = 0;        // lookups of where records end
  std::uint64_t descriptorHint_ = 0;  // lookups of descriptors where members' data end
  Directories directories_;
  Candidates candidates_;
  std::vector<PendingDirectory> pending_;
  Column<Detail> details_;
  std::vector<Join> joins_;
  std::vector<HeaderJoin> spliced_;
  std::unordered_map<std::uint64_t, std::int32_t> chainJoins_;  // local index → joins_
  std::map<std::uint64_t, std::int32_t> chainSpliced_;          // header place → spliced_
  std::unordered_set<std::uint64_t> splicedVisited_;
  std::unordered_set<std::uint64_t> splicedLedTo_;
  std::vector<bool> descriptorReached_;
  std::vector<std::uint64_t> directoryStarts_;
  std::vector<bool> directoryReached_;
  AnchorIndex anchors_;
  std::vector<ByteRange> listedWhole_;
  std::uint64_t volumeStep_ = 65536;  // the cluster size the archives' fragments agree on
  std::uint64_t entryCount_ = 0;
  std::uint64_t memberCount_ = 0;
  std::uint64_t nameBytes_ = 0;
  DeepEntryStore store_;  // the entries made, in the order made until the last look
};

}  // namespace

DeepOutcome DeepScanIndexed(VolumeReader& volume, DeepIndex index,
                            const std::vector<KnownExtent>& alreadyListed,
                            const DeepOptions& options, const DeepCallbacks& callbacks) {
  const CheckBuffersScope buffers;
  index.BringBack(options.index.passMemoryBytes);
  DeepPass pass(volume, index, options, callbacks);
  return pass.Run(alreadyListed);
}

std::vector<DeepEntry> DeepScan(VolumeReader& volume, const std::vector<KnownExtent>& alreadyListed,
                                const DeepOptions& options, const DeepCallbacks& callbacks) {
  DeepIndex index = IndexVolume(volume, options.index, callbacks.stop);
  if (callbacks.stop && callbacks.stop()) return {};
  DeepEntryStore store =
      DeepScanIndexed(volume, std::move(index), alreadyListed, options, callbacks).entries;
  std::vector<DeepEntry> entries;
  for (std::size_t k = 0; k < store.size(); ++k) {
    std::optional<DeepEntry> e = store.Load(k);
    if (!e) return {};
    entries.push_back(std::move(*e));
  }
  return entries;
}

}  // namespace rozodo::carve
