#include "shell/win32/session.h"

#include <windows.h>

#include <cstdlib>

#include "disk/drives/machine_drives.h"
#include "shell/win32/main_window.h"
#include "shell/win32/system_services.h"

namespace rozodo::shell::win32 {

namespace {

// Lives until the process ends; ReleaseScanState gives its buffers back then.
Program* g_program = nullptr;

void ReleaseProgram() {
  if (g_program) core::ReleaseScanState(g_program->state);
}

// Posted to the thread once the window shows, so the images are attached from inside the
// window's own message loop, as the Qt window does it.
constexpr UINT kShown = WM_APP + 2;

}  // namespace

Program* SetUpProgram() {
  if (g_program == nullptr) {
    g_program = new Program{};
    std::atexit(ReleaseProgram);
  }
  return g_program;
}

void ShowMainWindow(Program& program, const WindowRun& run) {
  SystemServices systemServices;
  ShellServices& services = run.services ? *run.services : systemServices;
  std::unique_ptr<disk::TableDevice> device =
      run.device ? run.device() : std::make_unique<disk::TableDevice>(disk::MachineDrives());

  MainWindow window(program.state, *device, services);
  // The system's dialogs belong to the window (a test's services have none).
  if (auto* system = dynamic_cast<SystemServices*>(&services)) system->SetOwner(window.hwnd());
  window.Show();
  ::PostThreadMessageW(::GetCurrentThreadId(), kShown, 0, 0);
  MSG message{};
  while (!window.closed()) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // The host asked its thread to quit: leave that to the host's own loop.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      window.Close();
      break;
    }
    if (got < 0) break;
    if (message.hwnd == nullptr && message.message == kShown) {
      window.controller().AttachImages(run.images);
      if (run.onShown) run.onShown(window);
      continue;
    }
    MainWindow::Dispatch(&message, window.hwnd());
  }
}

}  // namespace rozodo::shell::win32
