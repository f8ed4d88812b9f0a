#pragma once
// The desktop's services for window tests of every toolkit: every dialog answered from a
// script, every message, wait, beep and opened folder recorded, nothing blocks.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "carve/window_port.h"
#include "shell/shell_services.h"

namespace rozodo::testing {

class FakeServices : public shell::ShellServices {
 public:
  struct Message {
    std::string text;
    std::string title;
    int style = 0;
  };
  struct About {
    std::string title;
    std::string text;
  };

  // The next answer in `answers`; else No for a question and OK for the others.
  int ShowMessage(const std::string& text, const std::string& title, int style) override {
    messages.push_back({text, title, style});
    if (onMessage) onMessage();
    if (!answers.empty()) {
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return style == carve::kMessageQuestionYesNo ? carve::kAnswerNo : carve::kAnswerOk;
  }
  // The next of `directories`; cancelled when none is left.
  std::optional<std::string> ChooseDirectory(const std::string& prompt,
                                             const std::string&) override {
    directoryPrompts.push_back(prompt);
    if (directories.empty()) return std::nullopt;
    const std::string chosen = directories.front();
    directories.pop_front();
    return chosen;
  }
  std::optional<std::string> ChooseImageFile() override { return imageFile; }
  void ShowAbout(const std::string& title, const std::string& text) override {
    abouts.push_back({title, text});
  }
  void OpenFolder(const std::string& directory) override { openedFolders.push_back(directory); }
  void Beep() override { ++beeps; }
  void Wait(int milliseconds) override { waits.push_back(milliseconds); }
  void EndProgram() override { ++programEnds; }

  // How many messages begin with `prefix`; how many say exactly `text`.
  int CountMessages(const std::string& prefix) const {
    int n = 0;
    for (const Message& m : messages) n += m.text.starts_with(prefix) ? 1 : 0;
    return n;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const Message& m : messages) n += m.text == text ? 1 : 0;
    return n;
  }

  std::deque<int> answers;
  std::deque<std::string> directories;
  std::optional<std::string> imageFile;
  std::vector<Message> messages;
  std::function<void()> onMessage;  // run as each message box comes up (the window behind it)
  std::vector<About> abouts;
  std::vector<std::string> directoryPrompts;
  std::vector<std::string> openedFolders;
  std::vector<int> waits;
  int beeps = 0;
  int programEnds = 0;
};

}  // namespace rozodo::testing
