#pragma once
// The desktop's services for the Qt window: Qt's own dialogs, owned by the window that shows
// them, and the C library's exit.
#include <QPointer>
#include <QWidget>

#include "shell/shell_services.h"

namespace rozodo::shell {

class QtShellServices : public ShellServices {
 public:
  // The window the dialogs belong to (null: none, as before the window exists).
  void SetOwner(QWidget* owner) { owner_ = owner; }

  int ShowMessage(const std::string& text, const std::string& title, int style) override;
  std::optional<std::string> ChooseDirectory(const std::string& prompt,
                                             const std::string& startDirectory) override;
  std::optional<std::string> ChooseImageFile() override;
  void ShowAbout(const std::string& title, const std::string& text) override;
  void OpenFolder(const std::string& directory) override;
  void Beep() override;
  void Wait(int milliseconds) override;
  [[noreturn]] void EndProgram() override;

 private:
  QPointer<QWidget> owner_;
};

}  // namespace rozodo::shell
