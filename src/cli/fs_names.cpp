/*
 * Joins scan entries to the files their first sectors lie in, then words the result for JSON,
 * notices and saved file names. ReadEntryFiles builds the FsSummary first, and the other functions
 * only read it. Its per-entry lists run parallel to the result list, so an entry's index must mean
 * the same in both. FsSaveNames extends that numbering, placing recovered files after the entries.
 */
#include "cli/fs_names.h"

#include <chrono>
#include <set>

#include "carve/result_list.h"
#include "cli/dfxml_report.h"
#include "convert/untrusted_name.h"

namespace rozodo::cli {

namespace {

// Identifiers for the JSON document; the readable sentence beside them comes from FsNoticeText.
const char* ProblemName(fs::FsProblem problem) {
  switch (problem) {
    case fs::FsProblem::kNone:
      return "none";
    case fs::FsProblem::kNotInThisBuild:
      return "not_in_this_build";
    case fs::FsProblem::kNotRecognised:
      return "not_recognised";
    case fs::FsProblem::kUnreadable:
      return "unreadable";
  }
  return "none";
}

}  // namespace

FsSummary ReadEntryFiles(disk::DevicePort& port, const core::ScanState& state,
                         carve::HeadlessWindow& window, bool unallocatedOnly) {
  FsSummary summary;
  summary.unallocatedOnly = unallocatedOnly;
  fs::FsReading reading = fs::ReadFileSystem(port, state.DriveLetter, state.TotalSectors);
  summary.problem = reading.problem;
  summary.type = reading.type;
  summary.detail = reading.detail;
  // With no map the per-entry lists stay empty. OriginalFile then finds nothing and Listed accepts
  // every entry, even when only unallocated ones were asked for.
  if (!reading.map) return summary;
  summary.complete = reading.map->complete();
  // The map is moved out of `reading` here, so later lookups must go through `summary.map`.
  summary.map = std::make_shared<const fs::FileMap>(std::move(*reading.map));
  const std::int32_t count = carve::ResultCount(window);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int64_t start = carve::ResultStartSector(window, i);
    const fs::FsFile* file = summary.map->FileAt(start);
    // Exactly one element is added to each list per entry, also when no file is found, which keeps
    // index i the same in both.
    summary.files.push_back(file ? std::optional(*file) : std::nullopt);
    summary.allocated.push_back(summary.map->AllocatedAt(start));
  }
  return summary;
}

nlohmann::ordered_json FsFileJson(const fs::FsFile& file) {
  return {{"path", file.path},
          {"deleted", file.deleted},
          {"modified", file.modified
                           ? nlohmann::ordered_json(UtcText(std::chrono::system_clock::time_point(
                                 std::chrono::seconds(*file.modified))))
                           : nlohmann::ordered_json()}};
}

nlohmann::ordered_json FsVolumeJson(const FsSummary& summary) {
  nlohmann::ordered_json volume = {
      {"type",
       summary.type.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(summary.type)},
      {"unallocated_only", summary.unallocatedOnly}};
  // Written only when false, so a missing "complete" means that no early stop was noted, not that
  // the file system was read.
  if (!summary.complete) volume["complete"] = false;
  if (summary.problem != fs::FsProblem::kNone) {
    volume["problem"] = ProblemName(summary.problem);
    volume["text"] = FsNoticeText(summary);
  }
  return volume;
}

std::string FsNoticeText(const FsSummary& summary) {
  switch (summary.problem) {
    case fs::FsProblem::kNone:
      return summary.complete ? std::string()
                              : "the file system was too large or too damaged to read whole: "
                                "some entries may be listed without names";
    case fs::FsProblem::kNotInThisBuild:
      return "file-system information is not in this build: entries are listed without names";
    case fs::FsProblem::kNotRecognised:
      return "no file system recognised on the volume: entries are listed without names";
    case fs::FsProblem::kUnreadable:
      return "the " + (summary.type.empty() ? std::string("file system") : summary.type) +
             " file system could not be read (damaged?): entries are listed without names";
  }
  return {};
}

std::string FsPathText(const fs::FsFile& file) {
  const std::string path = convert::PrintableName(file.path);
  return file.deleted ? path + " (deleted)" : path;
}

// Works in two passes: the first reserves every name that must stay as it is, the second hands out
// file names around them. An entry's place in the list therefore cannot let a file name take a
// later entry's display name.
std::vector<std::string> FsSaveNames(const FsSummary& summary,
                                     const std::vector<carve::ResultEntry>& entries,
                                     const std::vector<std::string>& namesInDirectory) {
  const std::size_t count = entries.size() + summary.recovered.size();
  std::vector<std::string> names(count);
  std::set<std::string> taken;
  for (const std::string& name : namesInDirectory) taken.insert(convert::FileNameClashKey(name));
  const auto safeBaseName = [](const std::string& path) {
    // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is kept;
    // "/dir/name.zip" is cut at 5 and leaves "name.zip".
    return convert::SafeFileName(std::string_view(path).substr(path.rfind('/') + 1));
  };
  // Display names first: an entry saved under its display name replaces an earlier save of
  // itself, as without names, so no file name may take it.
  // A file brought back through its record is that file; an entry carved where it starts holds
  // other bytes (its fragments not followed), so it keeps its display name.
  std::set<std::int64_t> recoveredStarts;
  for (const FsRecovered& recovered : summary.recovered)
    recoveredStarts.insert(recovered.file.firstSector);
  std::vector<std::string> own(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Indexes past the entries belong to the recovered files: with 3 entries, i = 4 is
    // recovered[1].
    const bool recovered = i >= entries.size();
    const FsRecovered* fromRecords = recovered ? &summary.recovered[i - entries.size()] : nullptr;
    // An unchecked item takes no name and reserves none, so its display name stays free for
    // others.
    if (recovered ? !fromRecords->checked : !entries[i].Checked) continue;
    const fs::FsFile* file =
        recovered ? &fromRecords->file : summary.OriginalFile(i, entries[i].StartSector);
    if (!recovered && file != nullptr && recoveredStarts.count(entries[i].StartSector) != 0)
      file = nullptr;
    if (file != nullptr) own[i] = safeBaseName(file->path);
    // Empty when no file matches or when the safe form of the name is empty; both fall back to the
    // display name.
    if (own[i].empty()) {
      taken.insert(
          convert::FileNameClashKey(recovered ? fromRecords->displayName : entries[i].DisplayName));
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (own[i].empty()) continue;
    std::string name = own[i];
    // Numbers are put on the original name, not the last attempt: three files called "a.zip"
    // become "a.zip", "a (2).zip" and "a (3).zip".
    for (int n = 2; taken.count(convert::FileNameClashKey(name)) != 0; ++n)
      name = convert::NumberedFileName(own[i], n);
    // Reserved at once, so the next entry in this pass sees the name as taken.
    taken.insert(convert::FileNameClashKey(name));
    names[i] = std::move(name);
  }
  return names;
}

}  // namespace rozodo::cli
