/*
 * Puts the shell's requests for dialogs, folder opening, a beep, a pause and program exit through
 * Qt and the C library. Text arrives as UTF-8 and is converted to QString on the way in, and
 * chosen paths are converted back. The dialogs take owner_ as parent, which turns null once that
 * window is destroyed.
 */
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

namespace {

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Qt's file dialogs return an empty string on cancel, which becomes nullopt here, so callers never
// receive an empty path.
std::optional<std::string> Chosen(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

}  // namespace

// A style that is neither the yes/no question nor the warning is shown as information; both plain
// boxes answer kAnswerOk.
int QtShellServices::ShowMessage(const std::string& utf8Text, const std::string& utf8Title,
                                 int style) {
  QWidget* parent = owner_;
  const QString text = FromUtf8(utf8Text);
  const QString title = FromUtf8(utf8Title);
  if (style == carve::kMessageQuestionYesNo) {
    // No is the default button, so pressing Enter at once declines.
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

std::optional<std::string> QtShellServices::ChooseDirectory(const std::string& prompt,
                                                            const std::string& startDirectory) {
  return Chosen(
      QFileDialog::getExistingDirectory(owner_, FromUtf8(prompt), FromUtf8(startDirectory)));
}

std::optional<std::string> QtShellServices::ChooseImageFile() {
  return Chosen(QFileDialog::getOpenFileName(
      owner_, QStringLiteral("打开磁盘映像"), QString(),
      QStringLiteral(
          "磁盘映像 (*.img *.dd *.raw *.bin *.iso *.E01 *.Ex01 *.001 *.aa);;所有文件 (*)")));
}

void QtShellServices::ShowAbout(const std::string& title, const std::string& text) {
  QMessageBox::about(owner_, FromUtf8(title), FromUtf8(text));
}

void QtShellServices::OpenFolder(const std::string& directory) {
  // fromLocalFile keeps characters such as # in a folder name from being read as URL syntax.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(FromUtf8(directory)))) {
    ShowMessage("无法打开文件夹：" + directory, "打开文件夹", carve::kMessageWarning);
  }
}

void QtShellServices::Beep() { QApplication::beep(); }

// A plain sleep, as the window's own thread would sleep: no events run meanwhile, so no
// handler can start in the middle of the operation that waits.
void QtShellServices::Wait(int milliseconds) {
  // A negative value cast to unsigned long would become an enormous sleep.
  if (milliseconds > 0) QThread::msleep(static_cast<unsigned long>(milliseconds));
}

// exit runs the atexit handlers, ReleaseProgram among them, but does not unwind the stack, so
// ShowMainWindow's locals are not destroyed.
void QtShellServices::EndProgram() { std::exit(0); }

}  // namespace rozodo::shell
