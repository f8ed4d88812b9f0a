#pragma once
// What the native window asks of the desktop beyond its own controls: message boxes, the
// directory and file dialogs, opening a folder, the beep, waiting and ending the program. Tests
// answer every dialog themselves through this seam, so nothing blocks under Wine. Texts are UTF-8.
#include <optional>
#include <string>

#include "shell/win32/native.h"

namespace rozodo::shell::win32 {

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // A message box in the Windows styles of carve/window_port.h; returns the pressed button.
  virtual int ShowMessage(Hwnd owner, const std::string& text, const std::string& title,
                          int style) = 0;
  // A directory-browse dialog titled `prompt`; nothing when the user cancels.
  virtual std::optional<std::string> ChooseDirectory(Hwnd owner, const std::string& prompt) = 0;
  // A file dialog for a disk image; nothing when the user cancels.
  virtual std::optional<std::string> ChooseImageFile(Hwnd owner) = 0;
  // Opens `directory` in the system's file manager.
  virtual void OpenFolder(Hwnd owner, const std::string& directory) = 0;
  virtual void Beep() = 0;
  virtual void Wait(int milliseconds) = 0;
  // Ends the process; the real one does not return.
  virtual void EndProgram() = 0;
};

// The system's own dialogs and calls.
class SystemServices : public WindowServices {
 public:
  int ShowMessage(Hwnd owner, const std::string& text, const std::string& title,
                  int style) override;
  std::optional<std::string> ChooseDirectory(Hwnd owner, const std::string& prompt) override;
  std::optional<std::string> ChooseImageFile(Hwnd owner) override;
  void OpenFolder(Hwnd owner, const std::string& directory) override;
  void Beep() override;
  void Wait(int milliseconds) override;
  [[noreturn]] void EndProgram() override;
};

}  // namespace rozodo::shell::win32
