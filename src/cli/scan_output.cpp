/*
 * Turns a finished scan into one summary value and renders that value as a text table, as a JSON
 * document built in memory, or as JSON streamed entry by entry. SummarizeScan fills the part that
 * comes from the scan itself; the caller then adds the file system, member and save results before
 * any writer runs. Those additions are optional, and the writers leave out the parts that are
 * absent. Per-entry data sits in vectors that share the index of the entry list. Both JSON writers
 * draw on the same two helpers, one for the document's frame and one for its entries, so their
 * content agrees.
 */
#include "cli/scan_output.h"

#include <cmath>
#include <iomanip>

#include "carve/deep_run.h"
#include "carve/deep_session.h"
#include "cli/drive_listing.h"
#include "cli/error_words.h"
#include "convert/untrusted_name.h"
#include "core/constants.h"

namespace rozodo::cli {

// Takes its snapshot once the scan has ended. The members, fs and saved parts are left unset here,
// because RunScan produces them later from the entries gathered in this call.
ScanSummary SummarizeScan(const std::string& target, const core::ScanState& state,
                          carve::HeadlessWindow& window, const carve::CarveContext& context) {
  ScanSummary summary;
  summary.target = target;
  summary.totalSectors = state.TotalSectors;
  summary.currentSector = state.CurrentSector;
  summary.progressBar = window.progress;
  summary.progressLabel = window.percentLabel;
  summary.readErrors = context.report.readErrors;
  summary.readError = context.report.readError;
  summary.stopped = context.report.stopped;
  // Measured up to this call, so the time a later preview or save takes is not counted.
  summary.elapsedSeconds = context.meter.ElapsedSeconds(carve::ScanMeter::Clock::now());
  summary.unreadableSectors = context.report.unreadableSectors;
  summary.entries = carve::ReadResultEntries(window);
  summary.candidates = context.report.candidates;
  summary.deep = context.deep->recovery;
  if (summary.deep) {
    summary.deepAdded = context.report.deepEntries;
    summary.deepCutShort = context.report.deepCutShort;
    summary.deepFailure = context.report.deepFailure;
    // Each pass pushes exactly one element to both vectors, which keeps them parallel to the
    // entries; without the deep pass both stay empty, which is why readers check their size first.
    // The deep elements are raw pointers obtained from the context's listing, so the summary has
    // to be used while that context still lives.
    for (std::size_t i = 0; i < summary.entries.size(); ++i) {
      summary.deepEntries.push_back(context.deep->listing.Find(static_cast<std::int32_t>(i)));
      // Looked up for plain scan entries only; an entry of the deep pass gets an empty value, and
      // its size can be read from its fragments instead.
      summary.archiveBytes.push_back(
          summary.deepEntries.back() == nullptr
              ? carve::ListedArchiveBytes(context, summary.entries[i].StartSector)
              : std::nullopt);
    }
  }
  return summary;
}

namespace {

nlohmann::ordered_json RejectedJson(const carve::CandidateTally& candidates) {
  nlohmann::ordered_json counts = nlohmann::ordered_json::object();
  // Every reason gets a key, also with a count of zero, so a reader of the JSON can rely on the
  // keys being there. PrintCandidates, by contrast, drops the zero rows.
  for (carve::RejectReason reason : carve::kRejectReasons) {
    counts[std::string(carve::RejectReasonName(reason))] = candidates.rejected(reason);
  }
  return counts;
}

nlohmann::ordered_json CandidatesJson(const carve::CandidateTally& candidates) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const carve::Candidate& c : candidates.candidates()) {
    nlohmann::ordered_json item = {{"sector", c.sector}, {"offset", c.offset}};
    // A candidate either became an entry or carries a rejection, so the rejection is dereferenced
    // only in the other branch.
    if (c.outcome.listed()) {
      item["outcome"] = "listed";
      item["entry"] = c.entry;
      item["completion"] = std::string(carve::CompletionNoteName(c.outcome.completion));
    } else {
      item["outcome"] = std::string(carve::RejectReasonName(*c.outcome.rejection));
    }
    list.push_back(std::move(item));
  }
  return list;
}

nlohmann::ordered_json HealthJson(const carve::DeepHealth& health) {
  return {{"listed", health.listed},         {"verified", health.verified},
          {"unverified", health.unverified}, {"lost", health.lost},
          {"unchecked", health.unchecked},   {"ambiguous", health.ambiguous}};
}

nlohmann::ordered_json FragmentsJson(const std::vector<carve::ByteRange>& fragments) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const carve::ByteRange& range : fragments) {
    // Each fragment is given twice: as the exact byte range and as the sectors derived from it.
    // The byte pair is the precise one, since a range need not fill whole sectors.
    const carve::SectorRange sectors = carve::SectorRangeOf(range);
    list.push_back({{"byte_offset", range.begin},
                    {"bytes", range.size()},
                    {"start_sector", sectors.first},
                    {"sector_count", sectors.count}});
  }
  return list;
}

// Where an entry came from, with --deep: the plain scan, or the deep pass with its health.
std::int64_t RecoveredSectors(const FsRecovered& recovered) {
  // Rounds up, so a partly filled last sector counts in full: with 512-byte sectors, 1025 bytes
  // give (1025 + 511) / 512 = 3. A size of 0 gives 0.
  return static_cast<std::int64_t>((recovered.file.size + core::kSectorBytes - 1) /
                                   core::kSectorBytes);
}

// A null summary marks an entry of the plain scan, which gets the source key alone; the health and
// fragment keys appear on deep entries only.
void AddSource(nlohmann::ordered_json& item, const carve::DeepSummary* deep) {
  item["source"] = deep != nullptr ? "deep" : "scan";
  if (deep == nullptr) return;
  item["intact"] = deep->intact;
  item["exact"] = deep->exact;
  item["health"] = HealthJson(deep->health);
  item["fragments"] = FragmentsJson(deep->fragments);
}

// "deep: 4 members, 3 verified, 1 lost, 2 fragments"
std::string DeepMarker(const carve::DeepSummary& deep) {
  // The member, verified and fragment counts are always shown, the other counts only above zero.
  // With listed 4, verified 3, lost 1, two fragments and exact set, the text is "deep: 4 members,
  // 3 verified, 1 lost, 2 fragments, exact".
  const carve::DeepHealth& h = deep.health;
  std::string text = "deep: " + std::to_string(h.listed) + (h.listed == 1 ? " member" : " members");
  text += ", " + std::to_string(h.verified) + " verified";
  if (h.unverified > 0) text += ", " + std::to_string(h.unverified) + " unverified";
  if (h.lost > 0) text += ", " + std::to_string(h.lost) + " lost";
  if (h.unchecked > 0) text += ", " + std::to_string(h.unchecked) + " checked on save";
  if (h.ambiguous > 0) text += ", " + std::to_string(h.ambiguous) + " ambiguous";
  const std::size_t n = deep.fragments.size();
  text += ", " + std::to_string(n) + (n == 1 ? " fragment" : " fragments");
  text += deep.exact ? ", exact" : ", rebuilt";
  return text;
}

// Calls `emit` with each entry's JSON in the list's order: the scan's and the deep pass's, then
// those the file system's records brought back.
template <typename Emit>
void ForEachEntryJson(const ScanSummary& summary, Emit emit) {
  for (std::size_t i = 0; i < summary.entries.size(); ++i) {
    // A skipped entry still uses up its index, so the lookups below keep matching the right
    // element in the parallel vectors.
    if (summary.fs && !summary.fs->Listed(i)) continue;
    const carve::ResultEntry& entry = summary.entries[i];
    nlohmann::ordered_json item = {{"display_name", entry.DisplayName},
                                   {"start_sector", entry.StartSector},
                                   {"sector_count", entry.SectorCount},
                                   {"checked", entry.Checked}};
    const std::vector<carve::CompletionNote>& notes = summary.candidates.entryNotes();
    // The notes can be fewer than the entries, so the key is left out for an entry beyond their
    // end.
    if (i < notes.size()) item["completion"] = std::string(carve::CompletionNoteName(notes[i]));
    if (summary.deep && i < summary.deepEntries.size()) AddSource(item, summary.deepEntries[i]);
    if (summary.deep && i < summary.archiveBytes.size() && summary.archiveBytes[i])
      item["archive_bytes"] = *summary.archiveBytes[i];
    // Unlike the guarded lookups around it, at() throws when the list is too short: once members
    // is set, it must hold one element per entry, hidden entries included.
    if (summary.members) item["members"] = MembersJson(summary.members->at(i));
    if (summary.fs && i < summary.fs->files.size() && summary.fs->files[i])
      item["fs"] = FsFileJson(*summary.fs->files[i]);
    emit(item);
  }
  // These come last, in the order RunScan numbers them when saving: element k of the recovered
  // list is entry entries.size() + k. They have no completion or members key.
  if (summary.fs) {
    // Brought back through the file system's records: its runs are the fragments.
    for (const FsRecovered& recovered : summary.fs->recovered) {
      // The ranges end at the file's size, so the fragment bytes describe the file itself and not
      // the slack of its last sector.
      const std::vector<carve::ByteRange> ranges = FileByteRanges(recovered.file);
      emit(nlohmann::ordered_json{{"display_name", recovered.displayName},
                                  {"start_sector", recovered.file.firstSector},
                                  {"sector_count", RecoveredSectors(recovered)},
                                  {"checked", recovered.checked},
                                  {"source", "fs"},
                                  {"fragments", FragmentsJson(ranges)},
                                  {"fs", FsFileJson(recovered.file)}});
    }
  }
}

// `text` (a value dumped with an indent of 2) as it stands `by` spaces further in.
std::string Indented(const std::string& text, std::size_t by) {
  // Only text after a line break is moved; the first line stays as it is, because the caller has
  // already written what precedes it. Line breaks inside JSON strings are escaped by the dump, so
  // the ones met here are layout and no value is altered.
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out.push_back(c);
    if (c == '\n') out.append(by, ' ');
  }
  return out;
}

// Names and paths may hold bytes that are not valid UTF-8. The default handler would throw on them
// in the middle of the output; this one puts the replacement character in their place.
std::string Dumped(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The document without its entries: their place is kept, an empty list.
nlohmann::ordered_json ScanJsonWithoutEntries(const ScanSummary& summary) {
  // The ordered JSON type keeps keys in insertion order, so the order of the statements here is
  // the order of the keys in the output. The elapsed time is rounded to milliseconds: 1.23456
  // becomes 1235 / 1000 = 1.235.
  nlohmann::ordered_json doc = {
      {"target", summary.target},
      {"total_sectors", summary.totalSectors},
      {"current_sector", summary.currentSector},
      {"progress", {{"bar", summary.progressBar}, {"label", summary.progressLabel}}},
      {"read_errors", summary.readErrors},
      {"unreadable_sectors", summary.unreadableSectors},
      {"stopped", summary.stopped},
      {"elapsed_seconds", std::round(summary.elapsedSeconds * 1000.0) / 1000.0}};
  // The empty list reserves the position of the key: WriteScanJson streams the entries when it
  // reaches it, and ScanJson assigns over it. Without this line the streamed document would have
  // no entries at all.
  doc["entries"] = nlohmann::ordered_json::array();
  doc["rejected"] = RejectedJson(summary.candidates);
  if (summary.deep) {
    // Null stands for a deep pass that gave no count, which differs from a count of 0.
    doc["deep_added"] =
        summary.deepAdded ? nlohmann::ordered_json(*summary.deepAdded) : nlohmann::ordered_json();
    // What the deep pass left undone: the bounds it ran out of, and why it could not go on.
    nlohmann::ordered_json cut = nlohmann::ordered_json::array();
    for (const std::string& name : summary.deepCutShort) cut.push_back(name);
    doc["deep_cut_short"] = std::move(cut);
    if (!summary.deepFailure.empty()) doc["deep_failure"] = summary.deepFailure;
  }
  if (summary.fs) doc["fs"] = FsVolumeJson(*summary.fs);
  if (summary.candidates.explaining()) doc["candidates"] = CandidatesJson(summary.candidates);
  if (summary.readError) {
    doc["read_error"] = {{"kind", disk::DiskErrorKindName(summary.readError.kind)},
                         {"position", summary.readError.position},
                         {"text", DiskErrorText(summary.readError)}};
  }
  // The key is absent when no save was asked for and an empty list when a save wrote nothing. An
  // error key appears only on files that were not saved.
  if (summary.saved) {
    nlohmann::ordered_json saved = nlohmann::ordered_json::array();
    for (const SavedOutput& s : *summary.saved) {
      nlohmann::ordered_json item = {{"path", s.file.path},
                                     {"bytes", s.file.bytesWritten},
                                     {"sha256", s.sha256},
                                     {"unreadable_sectors", s.file.unreadableSectors}};
      if (!s.file.saved()) item["error"] = SaveProblemText(s.file.problem);
      saved.push_back(std::move(item));
    }
    doc["saved"] = std::move(saved);
  }
  return doc;
}

}  // namespace

void WriteScanJson(const ScanSummary& summary, std::ostream& out) {
  // Written as it is made, entry after entry, as the whole document would dump: a list of a
  // hundred thousand entries would take far more memory as one document than the scan did.
  const nlohmann::ordered_json doc = ScanJsonWithoutEntries(summary);
  // The braces, commas and indents are written by hand to match a dump with an indent of 2, so a
  // change to the indent in Dumped must be repeated here. No line end follows the closing brace;
  // RunScan adds it.
  out << "{";
  bool first = true;
  for (const auto& [key, value] : doc.items()) {
    // The key goes through the dump as well, which gives it its quotes and escapes.
    out << (first ? "\n  " : ",\n  ") << Dumped(nlohmann::ordered_json(key)) << ": ";
    first = false;
    if (key != "entries") {
      out << Indented(Dumped(value), 2);
      continue;
    }
    // The opening bracket is written together with the first item, so a list whose entries are all
    // filtered out still comes out as "[]".
    bool any = false;
    ForEachEntryJson(summary, [&](const nlohmann::ordered_json& item) {
      out << (any ? ",\n    " : "[\n    ") << Indented(Dumped(item), 4);
      any = true;
    });
    out << (any ? "\n  ]" : "[]");
  }
  out << (first ? "}" : "\n}");
}

// Holds the whole document in memory, unlike WriteScanJson. Assigning to the existing key replaces
// its value without moving it, so the entries keep their place among the other keys.
nlohmann::ordered_json ScanJson(const ScanSummary& summary) {
  nlohmann::ordered_json doc = ScanJsonWithoutEntries(summary);
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  ForEachEntryJson(summary, [&](const nlohmann::ordered_json& item) { entries.push_back(item); });
  doc["entries"] = std::move(entries);
  return doc;
}

std::string ScanReportText(const carve::ScanReport& report) {
  std::string text = report.stopped ? "scan stopped\n" : "scan complete\n";
  if (report.deepRan) {
    // A failure takes precedence over the count. Without one, a missing count means the pass was
    // stopped, while a count of 0 is reported as "0 entries added".
    if (!report.deepFailure.empty()) {
      text += "deep pass ended: its temporary index could not be written (" + report.deepFailure +
              ")\n";
    } else {
      text += report.deepEntries
                  ? "deep pass: " + std::to_string(*report.deepEntries) +
                        (*report.deepEntries == 1 ? " entry" : " entries") + " added\n"
                  : std::string("deep pass stopped: no entry added\n");
    }
    if (!report.deepCutShort.empty()) {
      text += "deep pass cut short by its bounds on:";
      for (const std::string& name : report.deepCutShort) text += " " + name;
      text += "\n";
    }
  }
  // Only the first condition that holds is reported, from the most basic down: no known size, then
  // a volume that did not open, then failed reads. The later ones mean little once an earlier one
  // holds.
  if (!report.sizeKnown) {
    text += "the volume's size cannot be found: no sector was scanned\n";
  } else if (!report.volumeOpened) {
    text += "cannot open the volume";
    if (report.openError) text += ": " + DiskErrorText(report.openError);
    text += "\n";
  } else if (report.readErrors > 0) {
    text += std::to_string(report.readErrors) +
            (report.readErrors == 1 ? " read failed" : " reads failed");
    if (report.readError) text += " (" + DiskErrorText(report.readError) + ")";
    if (report.unreadableSectors > 0) {
      text += "; " + std::to_string(report.unreadableSectors) +
              (report.unreadableSectors == 1 ? " sector" : " sectors") +
              " could not be read and were not searched";
    }
    text += "\n";
  }
  return text;
}

std::string ScanReadoutLine(const carve::ScanReadout& readout) {
  // The line is empty outside the running phase, where rate and time left have no meaning.
  if (readout.phase != carve::ScanReadout::Phase::kRunning) return {};
  std::string line = HumanBytes(static_cast<std::uint64_t>(readout.bytesDone)) + "/" +
                     HumanBytes(static_cast<std::uint64_t>(readout.totalBytes)) + "  ";
  // With no rate measured yet a placeholder is shown in place of a speed of zero; the time left
  // has its own placeholder below, since it can be missing independently.
  if (readout.bytesPerSecond > 0) {
    line += HumanBytes(static_cast<std::uint64_t>(readout.bytesPerSecond)) + "/s  ";
  } else {
    line += "-- /s  ";
  }
  line += carve::ClockText(readout.elapsedSeconds) + " elapsed  ";
  line += (readout.secondsLeft ? carve::ClockText(*readout.secondsLeft) : std::string("--:--")) +
          " left  " + std::to_string(readout.found) + " found";
  return line;
}

void PrintScanTable(const ScanSummary& summary, std::ostream& out) {
  std::size_t listed = summary.entries.size();
  if (summary.fs) {
    listed = 0;
    // Listed yields a bool, which adds 1 or 0, so the heading counts exactly the rows printed
    // below, together with the recovered files.
    for (std::size_t i = 0; i < summary.entries.size(); ++i) listed += summary.fs->Listed(i);
    listed += summary.fs->recovered.size();
  }
  out << listed << (listed == 1 ? " archive" : " archives");
  // The restriction is claimed only if the file system was read without a problem; otherwise the
  // heading makes no statement about allocation.
  if (summary.fs && summary.fs->unallocatedOnly && summary.fs->problem == fs::FsProblem::kNone)
    out << " outside allocated files";
  out << " found on " << summary.target << " (" << summary.totalSectors << " sectors)\n";
  if (listed == 0) return;
  out << std::left << std::setw(28) << "NAME" << std::right << std::setw(14) << "START SECTOR"
      << std::setw(12) << "SECTORS" << std::setw(16) << "BYTES"
      << "\n";
  for (std::size_t i = 0; i < summary.entries.size(); ++i) {
    if (summary.fs && !summary.fs->Listed(i)) continue;
    const carve::ResultEntry& entry = summary.entries[i];
    // The width applies to the next value only, while left and right stay in force on the stream,
    // so both are set again in each row.
    out << std::left << std::setw(28) << entry.DisplayName << std::right << std::setw(14)
        << entry.StartSector << std::setw(12) << entry.SectorCount << std::setw(16)
        << entry.SectorCount * 512;
    if (summary.deep && i < summary.deepEntries.size() && summary.deepEntries[i]) {
      out << "  [" << DeepMarker(*summary.deepEntries[i]) << "]";
    }
    if (summary.fs && i < summary.fs->files.size() && summary.fs->files[i])
      out << "  " << FsPathText(*summary.fs->files[i]);
    out << "\n";
    if (summary.members) {
      // Member names come from the scanned volume, so they pass through PrintableName before they
      // reach the output.
      for (const Member& m : summary.members->at(i))
        out << "    " << convert::PrintableName(m.name) << "\n";
    }
  }
  if (summary.fs) {
    for (const FsRecovered& recovered : summary.fs->recovered) {
      // Sectors are rounded up while the bytes are exact: a file of 1025 bytes shows 3 sectors of
      // 512 bytes beside 1025.
      const std::int64_t sectors = RecoveredSectors(recovered);
      out << std::left << std::setw(28) << recovered.displayName << std::right << std::setw(14)
          << recovered.file.firstSector << std::setw(12) << sectors << std::setw(16)
          << recovered.file.size << "  [file system: " << FileByteRanges(recovered.file).size()
          << " fragments]  " << FsPathText(recovered.file) << "\n";
    }
  }
  if (summary.saved) {
    for (const SavedOutput& s : *summary.saved) {
      if (!s.file.saved()) {
        out << "not saved: " << s.file.path << ": " << SaveProblemText(s.file.problem) << "\n";
      } else {
        out << "saved " << s.file.path << " (" << s.file.bytesWritten << " bytes";
        if (s.file.unreadableSectors > 0)
          out << ", " << s.file.unreadableSectors << " unreadable sectors as zeros";
        out << ")\n";
      }
    }
  }
}

void PrintCandidates(const carve::CandidateTally& candidates, std::ostream& out) {
  // Whatever was met and not listed counts as rejected: 10 met and 3 listed give 7.
  const std::int64_t rejected = candidates.met() - candidates.listed();
  out << candidates.met() << " signatures met: " << candidates.listed() << " listed, " << rejected
      << " rejected\n";
  for (carve::RejectReason reason : carve::kRejectReasons) {
    if (candidates.rejected(reason) == 0) continue;
    out << "  " << std::left << std::setw(28) << carve::RejectReasonName(reason) << std::right
        << std::setw(10) << candidates.rejected(reason) << "\n";
  }
  // The totals above stand alone when no single candidates were recorded; the detail table is for
  // those only.
  if (candidates.candidates().empty()) return;
  out << std::right << std::setw(14) << "SECTOR" << std::setw(8) << "OFFSET"
      << "  OUTCOME\n";
  for (const carve::Candidate& c : candidates.candidates()) {
    out << std::setw(14) << c.sector << std::setw(8) << c.offset << "  ";
    if (c.outcome.listed()) {
      out << "entry " << c.entry << " (" << carve::CompletionNoteName(c.outcome.completion)
          << ")\n";
    } else {
      out << carve::RejectReasonName(*c.outcome.rejection) << "\n";
    }
  }
}

}  // namespace rozodo::cli
