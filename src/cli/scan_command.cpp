// rozodo-cli scan TARGET: the whole scan, headless, with the entries as a table or JSON;
// optionally each entry's member names and the saving of every entry.
#include <unistd.h>

#include <iostream>

#include "carve/result_list.h"
#include "carve/scan.h"
#include "cli/command_registry.h"
#include "cli/interrupt.h"
#include "cli/scan_output.h"
#include "cli/target.h"
#include "cli/terminal_window.h"

namespace rozodo::cli {

namespace {

struct ScanOptions {
  std::string target;
  bool json = false;
  bool quiet = false;
  bool preview = false;
  bool explain = false;
  std::string saveDir;
};

int RunScan(const ScanOptions& options) {
  std::string error;
  std::optional<Target> target = OpenTarget(options.target, error);
  if (!target) {
    std::cerr << "rozodo-cli: " << error << "\n";
    return kExitTargetFailed;
  }

  TerminalWindow window(!options.quiet && !options.json && isatty(STDERR_FILENO));
  carve::CarveContext context{target->state, *target->device, window,
                              carve::EventPump(std::chrono::milliseconds(10))};
  context.explainCandidates = options.explain;
  window.onTimerTick = [&] { carve::ShowProgress(context); };
  window.onInterrupt = [&] { carve::StopScanIfRunning(context); };
  window.readout = [&] {
    return ScanReadoutLine(
        context.meter.Readout(carve::ResultCount(window), carve::ScanMeter::Clock::now()));
  };
  CatchInterrupts();
  carve::ScanVolume(context);  // the first press starts the scan
  carve::ShowProgress(context);
  window.FinishProgressLine();

  ScanSummary summary = SummarizeScan(options.target, target->state, window, context);
  if (options.preview) {
    summary.members = PreviewEveryEntry(context, window, summary.entries.size());
  }
  bool allSaved = true;
  if (!options.saveDir.empty()) {
    summary.saved = SaveEveryEntry(context, window, options.saveDir);
    for (const SavedOutput& s : *summary.saved) allSaved = allSaved && s.file.saved();
  }

  if (options.json) {
    std::cout << ScanJson(summary).dump(2, ' ', false,
                                        nlohmann::ordered_json::error_handler_t::replace)
              << "\n";
  } else {
    PrintScanTable(summary, std::cout);
    if (options.explain) PrintCandidates(summary.candidates, std::cout);
    std::cerr << ScanReportText(context.report);
  }
  // A volume that opened for the first sector but not for the scan (it went away) failed;
  // so did a save that could not write every file.
  return context.report.volumeOpened && allSaved ? kExitOk : kExitTargetFailed;
}

const Registrar kScan{
    "scan", [](CLI::App& app, int* exitCode) {
      auto options = std::make_shared<ScanOptions>();
      CLI::App* scan = app.add_subcommand(
          "scan", "Scan a volume or disk image for ZIP archives and list what was found");
      scan->add_option("TARGET", options->target,
                       "a drive letter of the drive table, a block device or a disk image file")
          ->required();
      scan->add_flag("--json", options->json, "print one JSON document on standard output");
      scan->add_flag("-q,--quiet", options->quiet, "draw no progress bar");
      scan->add_flag("--preview", options->preview, "list each entry's member names");
      scan->add_flag("--explain", options->explain,
                     "list every signature met with its sector, offset and outcome: the entry "
                     "it became, or why it was rejected");
      scan->add_option("--save", options->saveDir,
                       "save every entry found into this directory, named by its display name")
          ->check(CLI::ExistingDirectory);
      scan->callback([options, exitCode] { *exitCode = RunScan(*options); });
    }};

}  // namespace

}  // namespace rozodo::cli
