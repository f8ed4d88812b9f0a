/*
 * Prepares what the process shares and runs one window on it. SetUpProgram makes sure a widget
 * application exists and creates the Program once; ShowMainWindow then borrows its state, shows
 * the window and blocks in an event loop of its own until the window reports that it closed.
 */
#include "shell/session.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "carve/window_port.h"
#include "disk/sysfs_drives.h"
#include "shell/main_window.h"
#include "shell/shell_services.h"

namespace rozodo::shell {

namespace {

// Lives until the process ends; ReleaseScanState gives its buffers back then.
Program* g_program = nullptr;

void ReleaseProgram() {
  if (g_program) core::ReleaseScanState(g_program->state);
}

bool EnsureApplication() {
  if (QCoreApplication::instance() == nullptr) {
    // QApplication keeps references to these for its whole life.
    static int argc = 1;
    static char name[] = "rozodo";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // kept for the process: a second call reuses it
    return true;
  }
  // A host's application object without widget support fails this cast, and SetUpProgram then
  // returns null.
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

Program* SetUpProgram() {
  if (!EnsureApplication()) {
    std::fprintf(
        stderr, "rozodo: the host runs a Qt application without widgets; no window can be shown\n");
    return nullptr;
  }
  if (g_program == nullptr) {
    g_program = new Program{};
    // Registered in the branch that creates the program, so repeated calls add no second exit
    // handler.
    std::atexit(ReleaseProgram);
  }
  return g_program;
}

std::unique_ptr<disk::LinuxDevice> MachineDevice() {
  return std::make_unique<disk::LinuxDevice>(disk::DrivesFromSysfs());
}

void ShowMainWindow(Program& program, const WindowRun& run) {
  QtShellServices qtServices;
  ShellServices& services = run.services ? *run.services : qtServices;
  std::unique_ptr<disk::LinuxDevice> device = run.device ? run.device() : MachineDevice();

  // The window borrows the device and the services, so both are declared before it and the window
  // is reset first.
  auto window = std::make_unique<MainWindow>(program.state, *device, services);
  window->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  // Queued, so the loop quits after the handler that emitted closed has returned.
  QObject::connect(window.get(), &MainWindow::closed, &loop, &QEventLoop::quit,
                   Qt::QueuedConnection);
  window->show();
  if (!run.images.empty() || run.onShown) {
    MainWindow* shown = window.get();
    // Fires once loop.exec() runs; capturing by reference holds because this function blocks
    // there.
    QTimer::singleShot(0, shown, [shown, &run, &services] {
      for (const std::string& image : run.images) {
        QString error;
        if (!shown->AttachImage(QString::fromStdString(image), &error)) {
          services.ShowMessage(shown, QStringLiteral("无法打开磁盘映像：%1").arg(error),
                               QStringLiteral("打开磁盘映像"), carve::kMessageWarning);
        }
      }
      if (run.onShown) run.onShown(*shown);
    });
  }
  loop.exec();
  window.reset();
}

}  // namespace rozodo::shell
