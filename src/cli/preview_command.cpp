// rozodo-cli preview TARGET --start S --count C: the member names of one sector range.
#include <iostream>

#include "carve/headless_window.h"
#include "carve/result_list.h"
#include "cli/command_registry.h"
#include "cli/member_listing.h"
#include "cli/sector_option.h"
#include "cli/target.h"

namespace rozodo::cli {

namespace {

struct PreviewOptions {
  std::string target;
  std::int64_t start = 0;
  std::int64_t count = 0;
  bool json = false;
};

int RunPreview(const PreviewOptions& options) {
  std::string error;
  std::optional<Target> target = OpenTarget(options.target, error);
  if (!target) {
    std::cerr << "rozodo-cli: " << error << "\n";
    return kExitTargetFailed;
  }
  // A range past the volume's end would list the empty name of a header read as zeros.
  if (options.start >= target->state.TotalSectors) {
    std::cerr << "rozodo-cli: --start " << options.start << " lies past the end of "
              << options.target << ", which has " << target->state.TotalSectors << " sectors\n";
    return kExitUsage;
  }
  carve::HeadlessWindow window;
  carve::CarveContext context{target->state, *target->device, window};
  // The range as a one-entry result list, previewed as the window previews its current entry.
  carve::AppendResultEntry(window, "range", options.start, options.count);
  const std::vector<Member> members = PreviewEntry(context, window, 0);

  if (options.json) {
    const nlohmann::ordered_json doc = {{"start_sector", options.start},
                                        {"sector_count", options.count},
                                        {"members", MembersJson(members)}};
    std::cout << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  } else {
    for (const Member& m : members) std::cout << m.name << "\n";
  }
  return kExitOk;
}

const Registrar kPreview{
    "preview", [](CLI::App& app, Invocation& run) {
      auto options = std::make_shared<PreviewOptions>();
      CLI::App* preview =
          app.add_subcommand("preview", "List the member names of the archive at a sector range");
      preview->add_option("TARGET", options->target, kTargetHelp)->required();
      preview->add_option("--start", options->start, "first sector of the range")
          ->required()
          ->check(SectorNumber(0));
      preview->add_option("--count", options->count, "number of sectors in the range")
          ->required()
          ->check(SectorNumber(1));
      preview->add_flag("--json", options->json, "print one JSON document on standard output");
      preview->callback([options, &run] { run.exitCode = RunPreview(*options); });
    }};

}  // namespace

}  // namespace rozodo::cli
