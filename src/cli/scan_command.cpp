// rozodo-cli scan TARGET: the whole scan, headless, with the entries as a table or JSON;
// optionally each entry's member names and the saving of every entry.

#include <chrono>
#include <filesystem>
#include <iostream>

#include "carve/deep_session.h"
#include "carve/result_list.h"
#include "carve/scan.h"
#include "cli/build_info.h"
#include "cli/command_registry.h"
#include "cli/dfxml_report.h"
#include "cli/execution_environment.h"
#include "cli/interrupt.h"
#include "cli/scan_output.h"
#include "cli/target.h"
#include "cli/terminal_window.h"

namespace rozodo::cli {

namespace {

// The names of what a directory already holds, so saved files named by the file system take no
// name of the user's; an unreadable directory holds nothing we know of (the save says why).
std::vector<std::string> FileNamesIn(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    const std::u8string name = it->path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  return names;
}

struct ScanOptions {
  std::string target;
  bool json = false;
  bool quiet = false;
  bool preview = false;
  bool explain = false;
  bool deep = false;
  bool mapCached = false;
  bool fs = false;
  bool unallocated = false;  // implies fs
  bool fsNames = false;      // implies fs; only with a save
  std::string saveDir;
  std::string dfxmlPath;
};

// The DFXML report of the run; false, with the reason told, when it could not be written.
bool WriteReport(const ScanOptions& options, const ScanSummary& summary, const Target& target,
                 const std::vector<std::string>& commandLine,
                 std::chrono::system_clock::time_point started) {
  DfxmlRun run;
  run.commandLine = commandLine;
  run.startTime = started;
  run.compiler = CompilerText();
  run.libraries = BuiltWithLibraries();
  run.environment = ThisExecutionEnvironment();
  run.imageFilename = target.path.empty() ? options.target : target.path;
  run.imageSize = target.sizeBytes;
  const std::optional<std::string> problem =
      WriteDfxmlFile(options.dfxmlPath, DfxmlDocument(run, FileObjectsOfScan(summary)));
  if (problem)
    std::cerr << "rozodo-cli: DFXML report " << options.dfxmlPath << ": " << *problem << "\n";
  return !problem;
}

int RunScan(const ScanOptions& options, const std::vector<std::string>& commandLine) {
  const auto started = std::chrono::system_clock::now();
  std::string error;
  std::optional<Target> target = OpenTarget(options.target, error);
  if (!target) {
    std::cerr << "rozodo-cli: " << error << "\n";
    return kExitTargetFailed;
  }

  TerminalWindow window(!options.quiet && !options.json && StandardErrorIsTerminal());
  carve::CarveContext context{target->state, *target->device, window,
                              carve::EventPump(std::chrono::milliseconds(10))};
  context.explainCandidates = options.explain;
  context.deep->recovery = options.deep;
  context.mapCachedImages = options.mapCached;
  window.onTimerTick = [&] { carve::ShowProgress(context); };
  window.onInterrupt = [&] { carve::StopScanIfRunning(context); };
  window.readout = [&] {
    if (context.deep->progress) return std::string("deep pass: repairing and reassembling");
    return ScanReadoutLine(
        context.meter.Readout(carve::ResultCount(window), carve::ScanMeter::Clock::now()));
  };
  CatchInterrupts();
  carve::ScanVolume(context);  // the first press starts the scan
  carve::ShowProgress(context);
  window.FinishProgressLine();

  // The file system is read after the scan, over the same volume; with --unallocated the entries
  // in live files are unchecked, so a save keeps to those listed.
  std::optional<FsSummary> fsSummary;
  if (options.fs || options.unallocated || options.fsNames) {
    fsSummary = ReadEntryFiles(*target->device, target->state, window, options.unallocated);
    for (std::size_t i = 0; i < window.results.size(); ++i) {
      if (!fsSummary->Listed(i)) window.results[i].checked = false;
    }
    const std::string notice = FsNoticeText(*fsSummary);
    if (!options.json && !notice.empty()) std::cerr << "rozodo-cli: " << notice << "\n";
  }

  ScanSummary summary = SummarizeScan(options.target, target->state, window, context);
  summary.fs = std::move(fsSummary);
  // Deleted archives the file system's records still place, beyond what the scan listed.
  if (summary.fs && summary.fs->map) {
    summary.fs->recovered =
        DeletedArchives(*target->device, target->state.DriveLetter, *summary.fs->map,
                        summary.entries, summary.deepEntries, target->state.NextArchiveNumber);
  }
  if (options.preview) {
    summary.members = PreviewEveryEntry(context, window, summary.entries.size());
  }
  bool allSaved = true;
  if (!options.saveDir.empty()) {
    std::vector<std::string> names;
    if (options.fsNames && summary.fs) {
      names = FsSaveNames(*summary.fs, summary.entries, FileNamesIn(options.saveDir));
      context.fileNameOf = [&names](std::int32_t i) {
        return static_cast<std::size_t>(i) < names.size() ? names[i] : std::string();
      };
    }
    summary.saved = SaveEveryEntry(context, window, options.saveDir);
    if (summary.fs) {
      for (std::size_t k = 0; k < summary.fs->recovered.size(); ++k) {
        const FsRecovered& recovered = summary.fs->recovered[k];
        const std::size_t index = summary.entries.size() + k;
        if (!recovered.checked) continue;
        const std::string name =
            index < names.size() && !names[index].empty() ? names[index] : recovered.displayName;
        summary.saved->push_back(SaveRecovered(context, recovered, options.saveDir, name));
        summary.saved->back().file.entry = static_cast<std::int32_t>(index);
      }
    }
    for (const SavedOutput& s : *summary.saved) allSaved = allSaved && s.file.saved();
  }

  const bool reported =
      options.dfxmlPath.empty() || WriteReport(options, summary, *target, commandLine, started);

  if (options.json) {
    WriteScanJson(summary, std::cout);
    std::cout << "\n";
  } else {
    PrintScanTable(summary, std::cout);
    if (options.explain) PrintCandidates(summary.candidates, std::cout);
    std::cerr << ScanReportText(context.report);
  }
  // A volume that opened for the first sector but not for the scan (it went away) failed;
  // so did a save that could not write every file, or a report that could not be written.
  return context.report.volumeOpened && allSaved && reported ? kExitOk : kExitTargetFailed;
}

const Registrar kScan{
    "scan", [](CLI::App& app, Invocation& run) {
      auto options = std::make_shared<ScanOptions>();
      CLI::App* scan = app.add_subcommand(
          "scan", "Scan a volume or disk image for ZIP archives and list what was found");
      scan->add_option("TARGET", options->target, kTargetHelp)->required();
      scan->add_flag("--json", options->json, "print one JSON document on standard output");
      scan->add_flag("-q,--quiet", options->quiet, "draw no progress bar");
      scan->add_flag("--preview", options->preview, "list each entry's member names");
      scan->add_flag("--explain", options->explain,
                     "list every signature met with its sector, offset and outcome: the entry "
                     "it became, or why it was rejected");
      scan->add_flag("--deep", options->deep,
                     "after the scan, run the deep pass over the same volume: repair damaged "
                     "archives and put fragmented ones back together; its entries follow the "
                     "scan's, numbered on");
      scan->add_flag("--map-cached", options->mapCached,
                     "search the chunks of an image file that are all in the page cache where "
                     "they lie instead of reading them into memory: the same entries, faster "
                     "for an image written or scanned just before (Linux; others are read)");
      scan->add_flag("--fs", options->fs,
                     "read the volume's file system (NTFS, FAT, exFAT, ext2/3/4, HFS+, ...) "
                     "and show beside each entry the path of the file, live or deleted, whose "
                     "data it starts in; a volume without a file system it knows is told so "
                     "and scanned as without --fs");
      scan->add_flag("--unallocated", options->unallocated,
                     "list only the entries that do not start in a live file's data (free "
                     "space and deleted files); the whole volume is still read. Implies --fs");
      CLI::Option* save =
          scan->add_option("--save", options->saveDir,
                           "save every entry found into this directory, named by its display name")
              ->check(CLI::ExistingDirectory);
      scan->add_flag("--fs-names", options->fsNames,
                     "with --save: save each entry that is a file of the volume's file system "
                     "under that file's own name, made safe to create (separators, device names, "
                     "control characters replaced; clashes numbered). Implies --fs")
          ->needs(save);
      scan->add_option("--dfxml", options->dfxmlPath,
                       "write the run as a DFXML report to FILE: each entry's byte run on the "
                       "image, and the MD5 and SHA-256 of each saved file")
          ->type_name("FILE");
      scan->callback([options, &run] { run.exitCode = RunScan(*options, run.arguments); });
    }};

}  // namespace

}  // namespace rozodo::cli
