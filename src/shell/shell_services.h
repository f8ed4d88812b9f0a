#pragma once
// What the window asks of the desktop beyond its own controls: message boxes, the directory
// and file dialogs, the about box, opening a folder, the beep, waiting and ending the program.
// Every toolkit's window reaches them only through this seam, so tests answer every dialog
// themselves and nothing ever blocks. Texts are UTF-8. Each toolkit's implementation knows
// the window that owns its dialogs; nothing of a toolkit shows in these calls.
#include <optional>
#include <string>

namespace rozodo::shell {

class ShellServices {
 public:
  virtual ~ShellServices() = default;

  // A message box in the Windows styles of carve/window_port.h (64 information, 48 warning,
  // 36 question with Yes/No); returns the pressed button as carve::kAnswer*.
  virtual int ShowMessage(const std::string& text, const std::string& title, int style) = 0;
  // A directory-browse dialog titled `prompt`, starting at `startDirectory` where the
  // desktop's dialog can; nothing when the user cancels.
  virtual std::optional<std::string> ChooseDirectory(const std::string& prompt,
                                                     const std::string& startDirectory) = 0;
  // A file dialog for a disk image; nothing when the user cancels.
  virtual std::optional<std::string> ChooseImageFile() = 0;
  virtual void ShowAbout(const std::string& title, const std::string& text) = 0;
  // Opens `directory` in the desktop's file manager.
  virtual void OpenFolder(const std::string& directory) = 0;
  virtual void Beep() = 0;
  virtual void Wait(int milliseconds) = 0;
  // Ends the process; the real one does not return.
  virtual void EndProgram() = 0;
};

}  // namespace rozodo::shell
