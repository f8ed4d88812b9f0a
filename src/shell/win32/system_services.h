#pragma once
// The desktop's services for the native window: the system's own message boxes and dialogs,
// owned by the window that shows them, opening a folder in Explorer, the beep, the wait and
// the C library's exit.
#include "shell/shell_services.h"
#include "shell/win32/native.h"

namespace rozodo::shell::win32 {

class SystemServices : public ShellServices {
 public:
  // The window the dialogs belong to (null: none, as before the window exists).
  void SetOwner(Hwnd owner) { owner_ = owner; }

  int ShowMessage(const std::string& text, const std::string& title, int style) override;
  // The folder browser starts at the desktop: `startDirectory` is not used.
  std::optional<std::string> ChooseDirectory(const std::string& prompt,
                                             const std::string& startDirectory) override;
  std::optional<std::string> ChooseImageFile() override;
  // A message box with the information icon.
  void ShowAbout(const std::string& title, const std::string& text) override;
  void OpenFolder(const std::string& directory) override;
  void Beep() override;
  void Wait(int milliseconds) override;
  [[noreturn]] void EndProgram() override;

 private:
  Hwnd owner_ = nullptr;
};

}  // namespace rozodo::shell::win32
