#pragma once
// A window without a screen: every control kept in memory. The command line runs the engine
// through it, and the tests' scripted window builds on it. Its words are neutral and short:
// a front end that shows one of them to the user words it itself, by overriding its Describe
// call.
#include <string>
#include <utility>
#include <vector>

#include "carve/window_port.h"

namespace rozodo::carve {

class HeadlessWindow : public WindowPort {
 public:
  struct Item {
    std::string text;
    bool checked = false;
  };
  struct PreviewItem {
    core::ByteBuffer name;
    bool utf8 = false;
  };
  struct Message {
    std::string text;
    std::string title;
    int style = 0;
  };

  std::string ScanButtonCaption() override { return caption; }
  void SetScanButtonCaption(std::string_view text) override { caption = text; }
  void SetDriveBoxEnabled(bool enabled) override { driveBoxEnabled = enabled; }
  void SetProgressPosition(int position) override { progress = position; }
  void SetPercentLabel(std::string_view text) override { percentLabel = text; }
  void SetTimerInterval(int milliseconds) override { timerInterval = milliseconds; }

  void ResultsClear() override {
    results.clear();
    current = -1;
  }
  void ResultsAppend(std::string_view text) override {
    results.push_back({std::string(text), false});
  }
  int ResultsCount() override { return static_cast<int>(results.size()); }
  std::string ResultsText(int index) override {
    return Has(index) ? results[Index(index)].text : "";
  }
  bool ResultsChecked(int index) override { return Has(index) && results[Index(index)].checked; }
  void ResultsSetAllChecked(bool checked) override {
    for (Item& item : results) item.checked = checked;
  }
  int ResultsCurrent() override { return Has(current) ? current : -1; }

  void SectorStoreClear() override;
  void SectorStoreAppend(std::string_view text) override;
  std::string SectorStoreLine(int line) override;
  const std::string& sectorStore() const { return sectorStore_; }

  void PreviewClear() override { preview.clear(); }
  void PreviewAppend(core::ByteView name, bool utf8) override {
    preview.push_back({core::ByteBuffer(name.begin(), name.end()), utf8});
  }

  void BrowseDestination() override {}
  std::string Destination() override { return destination; }

  // Neutral words (a failure's kind and what it concerned, plain English for the rest).
  std::string DescribeDiskError(const disk::DiskError& error) override;
  std::string DescribeSaveProblem(const SaveProblem& problem) override;
  std::string DescribeScanButton(ScanButtonOffer offer) override;
  std::string DescribePercent(const PercentReadout& readout) override;
  std::string DescribeScanEnd(const ScanReport& report) override;
  std::string DescribeSaveEnd(const SaveReport& report) override;
  std::string DescribeEndTitle() override;

  int ShowMessage(std::string_view text, std::string_view title, int style) override {
    messages.push_back({std::string(text), std::string(title), style});
    return style == kMessageQuestionYesNo ? kAnswerNo : kAnswerOk;
  }
  void ProcessEvents() override { ++eventPoints; }
  void Wait(int milliseconds) override { waits.push_back(milliseconds); }

  // The controls, open to the front end that owns this window. A window with words of its own
  // sets the scan button's first caption to its own DescribeScanButton(kScan).
  std::string caption = "scan";
  bool driveBoxEnabled = true;
  int progress = 0;
  std::string percentLabel;
  int timerInterval = 200;
  std::vector<Item> results;
  int current = -1;
  std::vector<PreviewItem> preview;
  std::string destination;
  std::vector<Message> messages;
  std::vector<int> waits;
  long long eventPoints = 0;

 private:
  // The sector store's text, and where each of its "\r\n" line ends lies: reading a line back
  // goes straight to it, so reading a whole list back stays linear in its length.
  std::string sectorStore_;
  std::vector<std::size_t> lineEnds_;

  bool Has(int index) const { return index >= 0 && index < static_cast<int>(results.size()); }
  static std::size_t Index(int index) { return static_cast<std::size_t>(index); }
};

}  // namespace rozodo::carve
