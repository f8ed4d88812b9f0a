#pragma once
// What the `rozodo` export does: set the program up once per process, then show a fresh
// main window modally and return when it has been closed.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/scan_state.h"
#include "disk/drives/table_device.h"

namespace rozodo::shell {

class MainWindow;
class ShellServices;

struct Program {
  core::ScanState state;  // zeroed at set-up, released when the process ends
};

// The first call creates the QApplication when the host has none, the zeroed scan record,
// and registers its release for the end of the process; later calls return the same program.
// Nothing when the host runs a Qt application without widgets.
Program* SetUpProgram();

// Seams of one window's run; the defaults are the real ones.
struct WindowRun {
  ShellServices* services = nullptr;                           // null: Qt's dialogs
  std::function<std::unique_ptr<disk::TableDevice>()> device;  // null: the machine's drive table
  std::vector<std::string>
      images;  // disk images to attach once the window shows; the last is selected
  std::function<void(MainWindow&)> onShown;  // runs once the window shows, after the images
};

// Shows a new MainWindow modally and returns when it has been closed and destroyed.
void ShowMainWindow(Program& program, const WindowRun& run);

// The drive table of this machine (from sysfs), for a new window.
std::unique_ptr<disk::TableDevice> MachineDevice();

}  // namespace rozodo::shell
