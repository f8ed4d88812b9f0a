#pragma once
// The part of a window view that every toolkit does alike: its dialogs, the beep, the wait
// and the program's end go to the desktop's services, and the destination box is filled
// through the directory dialog. A toolkit's window (and the tests' scripted view) builds on it
// and draws the controls.
#include "shell/shell_services.h"
#include "shell/window_texts.h"
#include "shell/window_view.h"

namespace rozodo::shell {

class ServicedView : public WindowView {
 public:
  // `services` must outlive the view.
  explicit ServicedView(ShellServices& services) : services_(services) {}

  int ShowMessage(std::string_view text, std::string_view title, int style) override {
    return services_.ShowMessage(std::string(text), std::string(title), style);
  }
  void Wait(int milliseconds) override { services_.Wait(milliseconds); }
  void Beep() override { services_.Beep(); }
  void EndProgram() override { services_.EndProgram(); }
  std::optional<std::string> ChooseImageFile() override { return services_.ChooseImageFile(); }
  void ShowAbout(std::string_view title, std::string_view text) override {
    services_.ShowAbout(std::string(title), std::string(text));
  }
  void OpenFolder(std::string_view directory) override {
    services_.OpenFolder(std::string(directory));
  }
  // 目录编辑框1 takes the directory the dialog chose; a cancelled dialog leaves it as it was.
  void BrowseDestination() override {
    const std::optional<std::string> chosen =
        services_.ChooseDirectory(DestinationPrompt(), Destination());
    if (chosen) SetDestination(*chosen);
  }

 protected:
  // Puts `directory` into 目录编辑框1.
  virtual void SetDestination(const std::string& directory) = 0;

 private:
  ShellServices& services_;
};

}  // namespace rozodo::shell
