#include "carve/deep/pass.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "carve/deep/directory_map.h"
#include "carve/deep/header_join.h"
#include "carve/deep/join.h"
#include "carve/deep/member.h"
#include "carve/deep/records.h"
#include "carve/deep/signature_index.h"
#include "carve/zip/extra_fields.h"
#include "carve/zip/local_header.h"
#include "core/constants.h"

namespace rozodo::carve {

namespace {

// A member as found where its header stands, joined to its continuation when it was cut.
struct Placed {
  MemberFinding finding;
  std::optional<Join> join;

  bool Usable() const { return finding.state != DataState::kBroken || join.has_value(); }
  MemberHealth Health() const {
    if (join || finding.state == DataState::kVerified) return MemberHealth::kVerified;
    if (finding.state == DataState::kUnverified) return MemberHealth::kUnverified;
    return MemberHealth::kLost;
  }
  // Where the next record stands: after the record when the member is whole, after its data's
  // recorded size when they are damaged in place (the headers may still chain on).
  std::optional<std::uint64_t> Next() const {
    if (join) return join->recordEnd;
    if (finding.state != DataState::kBroken) return finding.recordEnd;
    if (finding.sumsKnown && !finding.header.Streamed())
      return finding.header.DataStart() + finding.sums.compressedSize;
    return std::nullopt;
  }
  MemberSums Sums() const { return join ? join->sums : finding.sums; }
  std::vector<ByteRange> Record() const {
    if (join) return join->Record(finding.header.at);
    if (finding.state == DataState::kBroken) return {};
    return {{finding.header.at, finding.recordEnd}};
  }
};

DeepMember MemberFromLocal(const LocalRecord& h) {
  DeepMember m;
  static_cast<MemberFields&>(m) = h;
  m.utf8 = (h.flags & kFlagUtf8Name) != 0;
  m.versionMadeBy = h.versionNeeded & 0xFF;  // made on MS-DOS: no host attributes to keep
  m.centralExtra = WithoutZip64Extra(h.extra);
  return m;
}

DeepMember MemberFromCentral(const CentralRecord& c) {
  DeepMember m;
  static_cast<MemberFields&>(m) = c;
  m.utf8 = (c.flags & kFlagUtf8Name) != 0;
  m.versionMadeBy = c.versionMadeBy;
  m.internalAttributes = c.internalAttributes;
  m.externalAttributes = c.externalAttributes;
  m.centralExtra = WithoutZip64Extra(c.extra);
  m.comment = c.comment;
  return m;
}

void TakePlaced(DeepMember& m, const Placed& p) {
  m.health = p.Health();
  if (m.health == MemberHealth::kLost) return;
  const MemberSums sums = p.Sums();
  m.crc = sums.crc;
  m.compressedSize = sums.compressedSize;
  m.uncompressedSize = sums.uncompressedSize;
  m.record = p.Record();
}

void Count(DeepEntry& e) {
  e.health = {};
  for (const DeepMember& m : e.members) {
    ++e.health.listed;
    if (m.health == MemberHealth::kVerified) ++e.health.verified;
    if (m.health == MemberHealth::kUnverified) ++e.health.unverified;
    if (m.health == MemberHealth::kLost) ++e.health.lost;
  }
}

// The saved file's sources in order, joined where one range ends where the next begins.
std::vector<ByteRange> FragmentsOf(const std::vector<DeepMember>& members) {
  std::vector<ByteRange> out;
  for (const DeepMember& m : members) {
    for (const ByteRange& r : m.record) {
      if (!out.empty() && out.back().end == r.begin) {
        out.back().end = r.end;
      } else {
        out.push_back(r);
      }
    }
  }
  return out;
}

class DeepPass {
 public:
  DeepPass(VolumeReader& volume, const DeepOptions& options, const DeepCallbacks& callbacks)
      : volume_(volume),
        options_(options),
        callbacks_(callbacks),
        budget_{options.joinTriesInAll} {}

  std::vector<DeepEntry> Run(const std::vector<KnownExtent>& known) {
    index_ = IndexSignatures(
        volume_, options_.largestSignatureCount, [this](double f) { Progress(0.3 * f); },
        [this] { return Stopped(); });
    ReadRecords();
    CheckMembers();
    if (options_.joinFragments) JoinBrokenMembers();
    std::vector<DeepEntry> entries = DirectoryEntries();
    for (DeepEntry& e : ChainEntries()) entries.push_back(std::move(e));
    entries = WithoutRepeats(std::move(entries), known);
    std::sort(entries.begin(), entries.end(),
              [](const DeepEntry& a, const DeepEntry& b) { return a.FirstByte() < b.FirstByte(); });
    Progress(1.0);
    return entries;
  }

 private:
  bool Stopped() {
    if (!stopped_ && callbacks_.stop && callbacks_.stop()) stopped_ = true;
    return stopped_;
  }
  void Progress(double fraction) {
    if (callbacks_.progress) callbacks_.progress(fraction);
  }

  void ReadRecords() {
    for (const std::uint64_t at : index_.localHeaders) {
      if (auto r = ReadLocalRecord(volume_, at)) {
        byName_[r->name].push_back(at);
        locals_.emplace(at, std::move(*r));
      }
    }
    std::set<std::uint64_t> inDirectory;
    for (const std::uint64_t at : index_.endRecords) {
      if (auto d = ReadDirectoryFromEnd(volume_, at)) {
        for (const CentralRecord& c : d->entries) inDirectory.insert(c.at);
        directories_.push_back(std::move(*d));
      }
    }
    // Central headers no end record leads to: a directory whose end was cut off.
    for (const std::uint64_t at : index_.centralHeaders) {
      if (inDirectory.count(at) != 0) continue;
      Directory d = ReadDirectoryRun(volume_, at);
      for (const CentralRecord& c : d.entries) inDirectory.insert(c.at);
      if (!d.entries.empty()) directories_.push_back(std::move(d));
    }
  }

  // Streamed members learn their sums from the central header that names them.
  std::map<std::uint64_t, MemberSums> GivenSums() {
    std::map<std::uint64_t, MemberSums> given;
    const std::set<std::uint64_t> none;
    for (const Directory& d : directories_) {
      const DirectoryMap map = MapDirectory(d, locals_, byName_, none);
      for (std::size_t i = 0; i < d.entries.size(); ++i) {
        if (!map.local[i]) continue;
        const CentralRecord& c = d.entries[i];
        given.emplace(*map.local[i], MemberSums{c.crc, c.compressedSize, c.uncompressedSize});
      }
    }
    return given;
  }

  void CheckMembers() {
    const std::map<std::uint64_t, MemberSums> given = GivenSums();
    std::size_t done = 0;
    for (const auto& [at, header] : locals_) {
      if (Stopped()) break;
      std::optional<MemberSums> sums;
      if (const auto it = given.find(at); it != given.end() && header.Streamed()) sums = it->second;
      placed_.emplace(
          at, Placed{CheckMember(volume_, header, sums, index_.dataDescriptors, options_), {}});
      Progress(0.3 + 0.4 * static_cast<double>(++done) / static_cast<double>(locals_.size()));
    }
  }

  // Records that something whole leads to: no cut member's data can end there.
  std::set<std::uint64_t> Reached() const {
    std::set<std::uint64_t> reached;
    for (const auto& [at, p] : placed_) {
      if (p.finding.state != DataState::kBroken) {
        reached.insert(p.finding.recordEnd);
        reached.insert(p.finding.dataEnd);
      }
    }
    return reached;
  }

  void JoinBrokenMembers() {
    const std::set<std::uint64_t> reached = Reached();
    std::vector<Anchor> anchors;
    for (const auto& [at, header] : locals_) {
      if (reached.count(at) == 0) anchors.push_back({at, Anchor::Kind::kLocalHeader});
    }
    for (const Directory& d : directories_) {
      if (reached.count(d.start) == 0) anchors.push_back({d.start, Anchor::Kind::kCentralHeader});
    }
    for (const std::uint64_t at : index_.dataDescriptors) {
      if (reached.count(at) == 0) anchors.push_back({at, Anchor::Kind::kDataDescriptor});
    }
    std::sort(anchors.begin(), anchors.end(),
              [](const Anchor& a, const Anchor& b) { return a.at < b.at; });
    std::vector<bool> taken(anchors.size(), false);
    std::size_t done = 0;
    for (auto& [at, p] : placed_) {
      if (Stopped() || budget_.left <= 0) break;
      Progress(0.7 + 0.25 * static_cast<double>(++done) / static_cast<double>(placed_.size()));
      if (p.finding.state != DataState::kBroken) continue;
      p.join = FindJoin(volume_, p.finding, anchors, taken, options_.joinTriesPerMember, budget_);
      if (p.join) taken[p.join->anchor] = true;
    }
    JoinCutHeaders(anchors, taken);
  }

  // Headers that a cut may have split: signatures whose header runs over a sector boundary and
  // that give no whole member where they stand.
  void JoinCutHeaders(const std::vector<Anchor>& anchors, std::vector<bool>& taken) {
    // Where a whole member ends and no header follows, the next header may have been cut in
    // its very signature, which the index then does not hold.
    std::set<std::uint64_t> starts(index_.localHeaders.begin(), index_.localHeaders.end());
    for (const auto& [at, p] : placed_) {
      if (p.finding.state == DataState::kBroken) continue;
      const std::uint64_t next = p.finding.recordEnd;
      if (placed_.count(next) == 0 && core::kSectorBytes - next % core::kSectorBytes < 4)
        starts.insert(next);
    }
    std::vector<std::uint64_t> cutHeaders;
    for (const std::uint64_t at : starts) {
      if (Stopped() || budget_.left <= 0) return;
      const auto it = placed_.find(at);
      if (it != placed_.end() && it->second.Usable()) continue;
      if (!MayBeCutHeader(volume_, at)) continue;
      cutHeaders.push_back(at);
      Take(FindHeaderJoin(volume_, at, anchors, taken, index_.dataDescriptors, options_, budget_),
           taken);
    }
    if (cutHeaders.empty()) return;
    std::set<std::uint64_t> joined;
    for (const FieldSplice& s : FindFieldSplices(volume_, cutHeaders, anchors)) {
      if (Stopped() || budget_.left <= 0) return;
      if (joined.count(s.at) != 0) continue;
      if (Take(TryHeaderJoin(volume_, s, anchors, taken, index_.dataDescriptors, options_, budget_),
               taken))
        joined.insert(s.at);
    }
  }

  // Takes a member joined across its cut header in place of what its first bytes gave.
  bool Take(std::optional<HeaderJoin> joined, std::vector<bool>& taken) {
    if (!joined) return false;
    const std::uint64_t at = joined->finding.header.at;
    taken[joined->join.anchor] = true;
    // Known by its name from now on, so a surviving directory finds it.
    const LocalRecord& header = joined->finding.header;
    std::vector<std::uint64_t>& named = byName_[header.name];
    if (std::find(named.begin(), named.end(), at) == named.end()) named.push_back(at);
    locals_.insert_or_assign(at, header);
    placed_.insert_or_assign(at, Placed{std::move(joined->finding), joined->join});
    return true;
  }

  std::vector<DeepEntry> DirectoryEntries() {
    // Archives whose records stand where their directory says come first: what they hold
    // cannot then be taken by another archive's directory through a shared name.
    std::vector<std::pair<int, std::size_t>> order;
    const std::set<std::uint64_t> none;
    for (std::size_t k = 0; k < directories_.size(); ++k) {
      order.emplace_back(-MapDirectory(directories_[k], locals_, byName_, none).exact, k);
    }
    std::sort(order.begin(), order.end());
    std::vector<DeepEntry> entries;
    for (const auto& [rank, k] : order) {
      if (auto e = DirectoryEntry(directories_[k])) entries.push_back(std::move(*e));
    }
    return entries;
  }

  std::optional<DeepEntry> DirectoryEntry(const Directory& d) {
    const DirectoryMap map = MapDirectory(d, locals_, byName_, claimed_);
    DeepEntry e;
    bool inPlace = d.Complete() && map.base && map.base == d.RecordedBase();
    std::vector<std::uint64_t> used;
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
      const CentralRecord& c = d.entries[i];
      DeepMember m = MemberFromCentral(c);
      const Placed* p = map.local[i] ? Find(*map.local[i]) : nullptr;  // none when stopped early
      if (p != nullptr && p->Usable()) {
        TakePlaced(m, *p);
        used.push_back(*map.local[i]);
      }
      inPlace = inPlace && p != nullptr && p->Usable() && !p->join &&
                *map.local[i] == *map.base + c.localOffset && p->finding.recordEnd <= d.start;
      e.members.push_back(std::move(m));
    }
    // A directory cut short names only the members before the cut; the headers go on chaining
    // after the last member it names.
    if (!d.Complete() && !used.empty()) {
      std::set<std::uint64_t> seen(used.begin(), used.end());
      FollowChain(placed_.at(used.back()).Next(), seen, e, used);
      inPlace = false;
    }
    Count(e);
    if (e.health.verified + e.health.unverified == 0) return std::nullopt;
    claimed_.insert(used.begin(), used.end());
    e.intact = inPlace;
    e.comment = d.comment;
    e.fragments = e.intact ? std::vector<ByteRange>{{*map.base, d.end}} : FragmentsOf(e.members);
    return e;
  }

  const Placed* Find(std::uint64_t at) const {
    const auto it = placed_.find(at);
    return it == placed_.end() ? nullptr : &it->second;
  }

  // Appends the members whose headers chain on from `at`, up to one another archive holds or
  // one already visited; `used` receives the positions of those whose data are there.
  void FollowChain(std::optional<std::uint64_t> at, std::set<std::uint64_t>& visited, DeepEntry& e,
                   std::vector<std::uint64_t>& used) {
    while (at && placed_.count(*at) != 0 && claimed_.count(*at) == 0 &&
           visited.insert(*at).second) {
      const Placed& p = placed_.at(*at);
      DeepMember m = MemberFromLocal(p.finding.header);
      TakePlaced(m, p);
      e.members.push_back(std::move(m));
      if (p.Usable()) used.push_back(*at);
      at = p.Next();
    }
  }

  std::vector<DeepEntry> ChainEntries() {
    std::set<std::uint64_t> reached;
    for (const auto& [at, p] : placed_) {
      if (auto next = p.Next()) reached.insert(*next);
    }
    std::set<std::uint64_t> visited;
    std::vector<DeepEntry> entries;
    for (const auto& [head, p] : placed_) {
      if (reached.count(head) != 0 || claimed_.count(head) != 0) continue;
      DeepEntry e;
      std::vector<std::uint64_t> used;
      FollowChain(head, visited, e, used);
      Count(e);
      if (e.health.verified + e.health.unverified == 0) continue;
      e.fragments = FragmentsOf(e.members);
      entries.push_back(std::move(e));
    }
    return entries;
  }

  // Drops intact archives the plain scan listed (an entry that starts where the archive does
  // and holds all of it), and archives that lie inside a member of another archive found here.
  // An archive that merely lies inside a listed extent is another archive: the plain walk can
  // run on past an archive's end into the next.
  static std::vector<DeepEntry> WithoutRepeats(std::vector<DeepEntry> entries,
                                               const std::vector<KnownExtent>& known) {
    // Every member's bytes, by first byte, with the furthest end reached so far: a fragment
    // lies inside some member when a member starting before it reaches its end.
    std::vector<ByteRange> memberData;
    for (const DeepEntry& e : entries) {
      for (const DeepMember& m : e.members)
        memberData.insert(memberData.end(), m.record.begin(), m.record.end());
    }
    std::sort(memberData.begin(), memberData.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    std::vector<std::uint64_t> reach(memberData.size());
    for (std::size_t i = 0; i < memberData.size(); ++i)
      reach[i] = std::max(memberData[i].end, i > 0 ? reach[i - 1] : 0);
    auto insideMember = [&](const ByteRange& f) {
      const auto it =
          std::lower_bound(memberData.begin(), memberData.end(), f.begin,
                           [](const ByteRange& r, std::uint64_t v) { return r.begin < v; });
      if (it == memberData.begin()) return false;
      return reach[static_cast<std::size_t>(it - memberData.begin()) - 1] >= f.end;
    };
    auto listed = [&](const DeepEntry& e) {
      if (!e.intact) return false;
      for (const SectorRange& s : e.FragmentSectors()) {
        const bool within = std::any_of(known.begin(), known.end(), [&](const KnownExtent& x) {
          return s.first == x.startSector && s.first + s.count <= x.startSector + x.sectorCount;
        });
        if (!within) return false;
      }
      return true;
    };
    std::vector<DeepEntry> kept;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const DeepEntry& e = entries[k];
      const bool nested = std::all_of(e.fragments.begin(), e.fragments.end(), insideMember);
      if (listed(e) || (nested && !e.fragments.empty())) continue;
      kept.push_back(std::move(entries[k]));
    }
    return kept;
  }

  VolumeReader& volume_;
  const DeepOptions& options_;
  const DeepCallbacks& callbacks_;
  JoinBudget budget_;
  bool stopped_ = false;
  SignatureIndex index_;
  std::map<std::uint64_t, LocalRecord> locals_;
  LocalsByName byName_;
  std::vector<Directory> directories_;
  std::map<std::uint64_t, Placed> placed_;
  std::set<std::uint64_t> claimed_;
};

}  // namespace

std::vector<DeepEntry> DeepScan(VolumeReader& volume, const std::vector<KnownExtent>& alreadyListed,
                                const DeepOptions& options, const DeepCallbacks& callbacks) {
  DeepPass pass(volume, options, callbacks);
  return pass.Run(alreadyListed);
}

}  // namespace rozodo::carve
