#include "shell/qt/shell_services.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <QUrl>
#include <cstdlib>

#include "carve/window_port.h"

namespace rozodo::shell {

int QtShellServices::ShowMessage(QWidget* parent, const QString& text, const QString& title,
                                 int style) {
  if (style == carve::kMessageQuestionYesNo) {
    const auto pressed = QMessageBox::question(parent, title, text,
                                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return pressed == QMessageBox::Yes ? carve::kAnswerYes : carve::kAnswerNo;
  }
  if (style == carve::kMessageWarning) {
    QMessageBox::warning(parent, title, text);
  } else {
    QMessageBox::information(parent, title, text);
  }
  return carve::kAnswerOk;
}

std::optional<QString> QtShellServices::ChooseDirectory(QWidget* parent, const QString& prompt,
                                                        const QString& startDirectory) {
  const QString chosen = QFileDialog::getExistingDirectory(parent, prompt, startDirectory);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

std::optional<QString> QtShellServices::ChooseImageFile(QWidget* parent) {
  const QString chosen = QFileDialog::getOpenFileName(
      parent, QStringLiteral("打开磁盘映像"), QString(),
      QStringLiteral(
          "磁盘映像 (*.img *.dd *.raw *.bin *.iso *.E01 *.Ex01 *.001 *.aa);;所有文件 (*)"));
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

void QtShellServices::ShowAbout(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::about(parent, title, text);
}

void QtShellServices::OpenFolder(QWidget* parent, const QString& directory) {
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(directory))) {
    ShowMessage(parent, QStringLiteral("无法打开文件夹：") + directory,
                QStringLiteral("打开文件夹"), carve::kMessageWarning);
  }
}

void QtShellServices::Beep() { QApplication::beep(); }

// A plain sleep, as the window's own thread would sleep: no events run meanwhile, so no
// handler can start in the middle of the operation that waits.
void QtShellServices::Wait(int milliseconds) {
  if (milliseconds > 0) QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void QtShellServices::EndProgram() { std::exit(0); }

}  // namespace rozodo::shell
