/*
 * Builds a window run from two environment variables. With neither set the run stays as
 * constructed; otherwise it gets a callback that attaches the image and, for a snapshot, works the
 * window's own buttons and lists and then closes it. The self-answering services are put in only
 * for a snapshot.
 */
#include "shell/screenshot_run.h"

#include <QEventLoop>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

#include "carve/window_port.h"
#include "shell/main_window.h"
#include "shell/shell_services.h"

namespace rozodo::shell {

namespace {

// Real dialogs, except that message boxes answer themselves (OK; No to a question).
class UnattendedServices : public QtShellServices {
 public:
  int ShowMessage(QWidget*, const QString& text, const QString&, int style) override {
    std::fprintf(stderr, "rozodo: %s\n", text.toUtf8().constData());
    // No declines whatever the question proposes.
    return style == carve::kMessageQuestionYesNo ? carve::kAnswerNo : carve::kAnswerOk;
  }
};

QString Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? QString::fromLocal8Bit(value) : QString();
}

// Lets the window repaint and the progress timer tick once or twice.
void Settle(int milliseconds) {
  // A nested event loop keeps paint and timer events flowing during the wait; a plain sleep would
  // hold them back.
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

void Snapshot(MainWindow& window, const QString& outPath) {
  // The results are read as soon as click() returns, so the entries must be in the tree by then.
  window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
  auto* results = window.findChild<QTreeWidget*>(QStringLiteral("树型框1"));
  if (results->topLevelItemCount() > 0) {
    results->setCurrentItem(results->topLevelItem(results->topLevelItemCount() - 1));
  }
  Settle(500);
  if (!window.grab().save(outPath))
    std::fprintf(stderr, "rozodo: cannot write %s\n", outPath.toUtf8().constData());
  window.close();
}

}  // namespace

WindowRun RunFromEnvironment() {
  WindowRun run;
  const QString image = Environment("ROZODO_IMAGE");
  const QString snapshot = Environment("ROZODO_SNAPSHOT");
  if (image.isEmpty() && snapshot.isEmpty()) return run;
  // Static, because the returned run keeps a pointer to it.
  static UnattendedServices unattended;
  if (!snapshot.isEmpty()) run.services = &unattended;
  // The strings are captured by value: the callback runs after this function has returned.
  run.onShown = [image, snapshot](MainWindow& window) {
    QString error;
    if (!image.isEmpty() && !window.AttachImage(image, &error)) {
      std::fprintf(stderr, "rozodo: cannot attach %s: %s\n", image.toUtf8().constData(),
                   error.toUtf8().constData());
    }
    if (!snapshot.isEmpty()) Snapshot(window, snapshot);
  };
  return run;
}

}  // namespace rozodo::shell
