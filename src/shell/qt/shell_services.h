#pragma once
// What the window asks of the desktop beyond its own controls: message boxes, file and
// directory dialogs, the beep, waiting and ending the program. The window reaches them only
// through this seam, so tests answer every dialog themselves and nothing ever blocks.
#include <QString>
#include <optional>

class QWidget;

namespace rozodo::shell {

class ShellServices {
 public:
  virtual ~ShellServices() = default;

  // A message box in the Windows styles of carve/window_port.h (64 information, 48 warning,
  // 36 question with Yes/No); returns the pressed button as carve::kAnswer*.
  virtual int ShowMessage(QWidget* parent, const QString& text, const QString& title,
                          int style) = 0;
  // A directory-browse dialog; nothing when the user cancels.
  virtual std::optional<QString> ChooseDirectory(QWidget* parent, const QString& prompt,
                                                 const QString& startDirectory) = 0;
  // A file dialog for a disk image; nothing when the user cancels.
  virtual std::optional<QString> ChooseImageFile(QWidget* parent) = 0;
  virtual void ShowAbout(QWidget* parent, const QString& title, const QString& text) = 0;
  // Opens a directory in the desktop's file manager.
  virtual void OpenFolder(QWidget* parent, const QString& directory) = 0;
  virtual void Beep() = 0;
  virtual void Wait(int milliseconds) = 0;
  // Ends the process; the real one does not return.
  virtual void EndProgram() = 0;
};

// The real dialogs and services of Qt and the C library.
class QtShellServices : public ShellServices {
 public:
  int ShowMessage(QWidget* parent, const QString& text, const QString& title, int style) override;
  std::optional<QString> ChooseDirectory(QWidget* parent, const QString& prompt,
                                         const QString& startDirectory) override;
  std::optional<QString> ChooseImageFile(QWidget* parent) override;
  void ShowAbout(QWidget* parent, const QString& title, const QString& text) override;
  void OpenFolder(QWidget* parent, const QString& directory) override;
  void Beep() override;
  void Wait(int milliseconds) override;
  [[noreturn]] void EndProgram() override;
};

}  // namespace rozodo::shell
