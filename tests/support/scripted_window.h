#pragma once
// A headless window whose event points and dialogs a test scripts: run a handler at the n-th
// event-processing point (a Stop press, a nested save or preview, a new scan), answer message
// boxes, choose the directory of the browse dialog.
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "carve/headless_window.h"

namespace rozodo::testing {

class ScriptedWindow : public carve::HeadlessWindow {
 public:
  // Runs `handler` when the window processes events for the n-th time (1-based).
  void AtEventPoint(long long n, std::function<void()> handler) {
    atPoint_[n] = std::move(handler);
  }
  // Runs `handler` at every event point (after any handler set for that point).
  void AtEveryEventPoint(std::function<void()> handler) { everyPoint_ = std::move(handler); }
  // Answers of the next message boxes, in order; OK (or No for questions) when none is left.
  void AnswerMessages(std::deque<int> answers) { answers_ = std::move(answers); }
  // What the directory-browse dialog picks; without it the box keeps its directory.
  void BrowseChooses(std::string directory) { browseChoice_ = std::move(directory); }
  std::function<void()> onBrowse;

  void ProcessEvents() override {
    HeadlessWindow::ProcessEvents();
    if (auto it = atPoint_.find(eventPoints); it != atPoint_.end()) {
      auto handler = std::move(it->second);
      atPoint_.erase(it);
      handler();
    }
    if (everyPoint_) everyPoint_();
  }

  int ShowMessage(std::string_view text, std::string_view title, int style) override {
    const int fallback = HeadlessWindow::ShowMessage(text, title, style);
    if (answers_.empty()) return fallback;
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  void BrowseDestination() override {
    ++browses;
    if (browseChoice_) destination = *browseChoice_;
    if (onBrowse) onBrowse();
  }

  int browses = 0;

 private:
  std::map<long long, std::function<void()>> atPoint_;
  std::function<void()> everyPoint_;
  std::deque<int> answers_;
  std::optional<std::string> browseChoice_;
};

}  // namespace rozodo::testing
