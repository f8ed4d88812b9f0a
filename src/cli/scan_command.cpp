// rozodo-cli scan TARGET: the whole scan, headless, with the entries as a table or JSON.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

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
  window.onTimerTick = [&] { carve::ShowProgress(context); };
  window.onInterrupt = [&] {
    if (window.caption == "停止") carve::ScanVolume(context);  // the second press: Stop
  };
  CatchInterrupts();
  carve::ScanVolume(context);  // the first press: the caption reads "扫描"
  carve::ShowProgress(context);
  window.FinishProgressLine();

  const ScanSummary summary = SummarizeScan(options.target, target->state, window, context);
  if (options.json) {
    std::cout << ScanJson(summary).dump(2, ' ', false,
                                        nlohmann::ordered_json::error_handler_t::replace)
              << "\n";
  } else {
    PrintScanTable(summary, std::cout);
    for (const auto& message : window.messages) std::cerr << message.text << "\n";
  }
  // A volume that opened for the first sector but not for the scan (it went away) failed.
  return context.report.volumeOpened ? kExitOk : kExitTargetFailed;
}

const Registrar kScan{"scan", [](CLI::App& app, int* exitCode) {
  auto options = std::make_shared<ScanOptions>();
  CLI::App* scan = app.add_subcommand(
      "scan", "Scan a volume or disk image for ZIP archives and list what was found");
  scan->add_option("TARGET", options->target,
                   "a drive letter of the drive table, a block device or a disk image file")
      ->required();
  scan->add_flag("--json", options->json, "print one JSON document on standard output");
  scan->add_flag("-q,--quiet", options->quiet, "draw no progress bar");
  scan->callback([options, exitCode] { *exitCode = RunScan(*options); });
}};

}  // namespace

}  // namespace rozodo::cli
