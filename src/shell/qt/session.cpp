#include "shell/qt/session.h"

#include <QApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "disk/drives/machine_drives.h"
#include "shell/qt/main_window.h"
#include "shell/qt/shell_services.h"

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
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// The dialogs' own buttons (Yes, No, OK, Cancel) in Chinese, like every other text of the
// window: Qt's translations of itself, where they are installed.
void InstallQtChinese() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QStringLiteral("qtbase_zh_CN"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
    std::fprintf(stderr,
                 "rozodo: Qt's Chinese translations are not installed; dialog buttons "
                 "read in English\n");
  }
}

}  // namespace

Program* SetUpProgram() {
  if (!EnsureApplication()) {
    std::fprintf(
        stderr, "rozodo: the host runs a Qt application without widgets; no window can be shown\n");
    return nullptr;
  }
  if (g_program == nullptr) {
    InstallQtChinese();
    g_program = new Program{};
    std::atexit(ReleaseProgram);
  }
  return g_program;
}

std::unique_ptr<disk::TableDevice> MachineDevice() {
  return std::make_unique<disk::TableDevice>(disk::MachineDrives());
}

void ShowMainWindow(Program& program, const WindowRun& run) {
  QtShellServices qtServices;
  ShellServices& services = run.services ? *run.services : qtServices;
  std::unique_ptr<disk::TableDevice> device = run.device ? run.device() : MachineDevice();

  auto window = std::make_unique<MainWindow>(program.state, *device, services);
  // The desktop's dialogs belong to the window (a test's services have none).
  if (auto* qt = dynamic_cast<QtShellServices*>(&services)) qt->SetOwner(window.get());
  window->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  QObject::connect(window.get(), &MainWindow::closed, &loop, &QEventLoop::quit,
                   Qt::QueuedConnection);
  window->show();
  if (!run.images.empty() || run.onShown) {
    MainWindow* shown = window.get();
    QTimer::singleShot(0, shown, [shown, &run] {
      shown->controller().AttachImages(run.images);
      if (run.onShown) run.onShown(*shown);
    });
  }
  loop.exec();
  window.reset();
}

}  // namespace rozodo::shell
