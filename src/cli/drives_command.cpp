// rozodo-cli drives: the volumes and physical drives a scan can be pointed at.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_registry.h"
#include "cli/drive_listing.h"
#include "cli/error_words.h"
#include "disk/drives/machine_drives.h"
#include "disk/drives/sysfs_drives.h"
#include "disk/drives/table_device.h"

namespace rozodo::cli {

namespace {

struct DrivesOptions {
  std::vector<std::string> attach;
  bool json = false;
  std::string sysClassBlock;  // empty: the machine's own drives
};

int RunDrives(const DrivesOptions& options) {
  disk::DriveTable table = options.sysClassBlock.empty()
                               ? disk::MachineDrives()
                               : disk::DrivesFromSysfs(options.sysClassBlock);
  for (const std::string& image : options.attach) {
    disk::DiskError error;
    if (!table.AttachImage(image, error)) {
      std::cerr << "rozodo-cli: " << DiskErrorText(error) << "\n";
      return kExitTargetFailed;
    }
  }
  disk::TableDevice device(std::move(table));
  const DriveListing listing = ListDrives(device);
  if (options.json) {
    std::cout << DriveListingJson(listing).dump(2) << "\n";
  } else {
    std::cout << DriveListingText(listing);
  }
  // A volume that cannot be sized cannot be scanned either: say why, and fail.
  int status = kExitOk;
  for (const VolumeRow& volume : listing.volumes) {
    if (!volume.problem.empty()) {
      std::cerr << "rozodo-cli: " << volume.letter << ": " << volume.problem << "\n";
      status = kExitTargetFailed;
    }
  }
  return status;
}

const Registrar kDrives("drives", [](CLI::App& app, Invocation& run) {
  auto options = std::make_shared<DrivesOptions>();
  CLI::App* command = app.add_subcommand(
      "drives", "List the volumes (drive letters) and physical drives that can be scanned");
  command
      ->add_option("--attach", options->attach,
                   "Also list a disk image (or block device) as a volume of its own")
      ->type_name("IMAGE");
  command->add_flag("--json", options->json, "Write the listing as JSON");
  // Not shown in the help: lets tests list images alone, on any machine.
  command->add_option("--sysfs", options->sysClassBlock, "The kernel's block device list")
      ->group("");
  command->callback([options, &run] { run.exitCode = RunDrives(*options); });
});

}  // namespace

}  // namespace rozodo::cli
