// Takes a picture of the main window for the README: attaches a disk image, scans it, selects
// the last entry found so that its member names show, writes the window's picture and closes.
// Message boxes answer themselves (OK; No to a question). Not shipped: the screenshot script
// builds and runs it.
//   usage: window_snapshot IMAGE OUT.png
#include <QEventLoop>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "carve/window_port.h"
#include "shell/qt/main_window.h"
#include "shell/qt/session.h"
#include "shell/qt/shell_services.h"

namespace {

using rozodo::shell::MainWindow;

class UnattendedServices : public rozodo::shell::QtShellServices {
 public:
  int ShowMessage(const std::string& text, const std::string&, int style) override {
    std::fprintf(stderr, "window_snapshot: %s\n", text.c_str());
    return style == rozodo::carve::kMessageQuestionYesNo ? rozodo::carve::kAnswerNo
                                                         : rozodo::carve::kAnswerOk;
  }
};

// Lets the window repaint and the progress timer tick once or twice.
void Settle(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

bool Snapshot(MainWindow& window, const QString& outPath) {
  window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
  auto* results = window.findChild<QTreeWidget*>(QStringLiteral("树型框1"));
  if (results->topLevelItemCount() > 0) {
    results->setCurrentItem(results->topLevelItem(results->topLevelItemCount() - 1));
  }
  Settle(500);
  const bool written = window.grab().save(outPath);
  window.close();
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IMAGE OUT.png\n", argv[0]);
    return 2;
  }
  rozodo::shell::Program* program = rozodo::shell::SetUpProgram();
  if (program == nullptr) return 1;
  const QString image = QString::fromLocal8Bit(argv[1]);
  const QString out = QString::fromLocal8Bit(argv[2]);
  UnattendedServices services;
  bool ok = false;
  rozodo::shell::WindowRun run;
  run.services = &services;
  run.onShown = [&](MainWindow& window) {
    QString error;
    if (!window.AttachImage(image, &error)) {
      std::fprintf(stderr, "window_snapshot: cannot attach %s: %s\n", argv[1],
                   error.toUtf8().constData());
      window.close();
      return;
    }
    ok = Snapshot(window, out);
  };
  rozodo::shell::ShowMainWindow(*program, run);
  if (!ok) std::fprintf(stderr, "window_snapshot: no picture was written to %s\n", argv[2]);
  return ok ? 0 : 1;
}
