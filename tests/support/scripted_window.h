#pragma once
// A headless window whose event points and dialogs a test scripts: run a handler at the n-th
// event-processing point (a Stop press, a nested save or preview, a new scan), answer message
// boxes, choose the directory of the browse dialog. It words the scan button, the percent
// label and the message boxes as the window does (shell/window_texts, checked by the window's
// own tests), so the engine's tests read what the window's user reads; failures keep the
// headless window's neutral words.
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "carve/context.h"
#include "carve/headless_window.h"
#include "carve/progress.h"
#include "carve/save_report.h"

namespace rozodo::testing {

class ScriptedWindow : public carve::HeadlessWindow {
 public:
  ScriptedWindow() { caption = DescribeScanButton(carve::ScanButtonOffer::kScan); }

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

  std::string DescribeScanButton(carve::ScanButtonOffer offer) override {
    return offer == carve::ScanButtonOffer::kStop ? "停止" : "扫描";
  }
  std::string DescribePercent(const carve::PercentReadout& readout) override {
    if (readout.kind == carve::PercentReadout::Kind::kDone) return "完成";
    return HeadlessWindow::DescribePercent(readout);
  }
  std::string DescribeScanEnd(const carve::ScanReport& report) override {
    std::string text = "扫描完成";
    if (!report.sizeKnown) {
      text += "\n无法确定卷的大小，没有扫描任何扇区";
    } else if (!report.volumeOpened) {
      text += "\n无法打开卷";
      if (report.openError) text += "：" + DescribeDiskError(report.openError);
    } else if (report.readErrors > 0) {
      text += "\n读取失败 " + std::to_string(report.readErrors) + " 次";
      if (report.unreadableSectors > 0) {
        text += "，" + std::to_string(report.unreadableSectors) + " 个扇区未能读取，未被搜索";
      }
    }
    if (report.deepRan) {
      text += report.deepEntries
                  ? "\n深度恢复添加了 " + std::to_string(*report.deepEntries) + " 个条目"
                  : std::string("\n深度恢复已停止，没有添加条目");
    }
    return text;
  }
  std::string DescribeSaveEnd(const carve::SaveReport& report) override {
    std::string text = "保存完成";
    if (const int failed = report.failedCount(); failed > 0) {
      text += "\n\n" + std::to_string(failed) + " 个文件未能保存：";
      for (const carve::SavedFile& file : report.files) {
        if (!file.saved()) text += "\n" + file.path + "：" + DescribeSaveProblem(file.problem);
      }
    }
    if (const int incomplete = report.incompleteCount(); incomplete > 0) {
      text += "\n\n" + std::to_string(incomplete) + " 个文件含有未能读取的扇区（已写入零）：";
      for (const carve::SavedFile& file : report.files) {
        if (file.saved() && file.unreadableSectors > 0) {
          text += "\n" + file.path + "：" + std::to_string(file.unreadableSectors) + " 个扇区";
        }
      }
    }
    return text;
  }
  std::string DescribeEndTitle() override { return "完成"; }

  int browses = 0;

 private:
  std::map<long long, std::function<void()>> atPoint_;
  std::function<void()> everyPoint_;
  std::deque<int> answers_;
  std::optional<std::string> browseChoice_;
};

}  // namespace rozodo::testing
