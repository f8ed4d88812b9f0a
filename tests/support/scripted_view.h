#pragma once
// A headless main window for the window controller: every control of the window port kept in
// memory by a ScriptedWindow (whose event points a test scripts: a Stop press, a close, a
// drop in the middle of a scan), the drive box, status line and deep marks recorded, and the
// dialogs answered by the services a test passes, as a toolkit's window answers them.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/serviced_view.h"
#include "support/scripted_window.h"

namespace rozodo::testing {

class ScriptedView : public shell::ServicedView {
 public:
  explicit ScriptedView(shell::ShellServices& services) : ServicedView(services) {}

  // The window port's controls and event points.
  ScriptedWindow port;

  // carve::WindowPort, kept by `port`; dialogs and waits go to the services.
  std::string ScanButtonCaption() override { return port.ScanButtonCaption(); }
  void SetScanButtonCaption(std::string_view caption) override {
    port.SetScanButtonCaption(caption);
  }
  void SetDriveBoxEnabled(bool enabled) override { port.SetDriveBoxEnabled(enabled); }
  void SetProgressPosition(int position) override { port.SetProgressPosition(position); }
  void SetPercentLabel(std::string_view text) override { port.SetPercentLabel(text); }
  void SetTimerInterval(int milliseconds) override { port.SetTimerInterval(milliseconds); }
  void ResultsClear() override {
    port.ResultsClear();
    deepHealth.clear();
    fileTexts.clear();
    setAside.clear();
  }
  void ResultsAppend(std::string_view text) override { port.ResultsAppend(text); }
  int ResultsCount() override { return port.ResultsCount(); }
  std::string ResultsText(int index) override { return port.ResultsText(index); }
  bool ResultsChecked(int index) override { return port.ResultsChecked(index); }
  void ResultsSetAllChecked(bool checked) override { port.ResultsSetAllChecked(checked); }
  int ResultsCurrent() override { return port.ResultsCurrent(); }
  void SectorStoreClear() override { port.SectorStoreClear(); }
  void SectorStoreAppend(std::string_view text) override { port.SectorStoreAppend(text); }
  std::string SectorStoreLine(int line) override { return port.SectorStoreLine(line); }
  void PreviewClear() override { port.PreviewClear(); }
  void PreviewAppend(core::ByteView name, bool utf8) override { port.PreviewAppend(name, utf8); }
  std::string Destination() override { return port.Destination(); }
  std::string DescribeDiskError(const disk::DiskError& error) override {
    return port.DescribeDiskError(error);
  }
  std::string DescribeSaveProblem(const carve::SaveProblem& problem) override {
    return port.DescribeSaveProblem(problem);
  }
  void ProcessEvents() override { port.ProcessEvents(); }

  // shell::WindowView
  void DriveBoxSetItems(const std::vector<std::string>& texts, int current) override {
    driveItems = texts;
    driveCurrent = current;
  }
  void DriveBoxAppendItem(const std::string& text) override { driveItems.push_back(text); }
  void DriveBoxSelect(int index) override { driveCurrent = index; }
  int DriveBoxCurrent() override { return driveCurrent; }
  bool DriveBoxEnabled() override { return port.driveBoxEnabled; }
  void ResultsMarkDeep(int index, std::string_view health) override {
    deepHealth[index] = std::string(health);
  }
  void ResultsMarkFile(int index, std::string_view text) override {
    fileTexts[index] = std::string(text);
  }
  void ResultsSetAside(int index) override {
    if (index >= 0 && index < port.ResultsCount())
      port.results[static_cast<std::size_t>(index)].checked = false;
    setAside.insert(index);
  }
  void SetStatusText(std::string_view text) override { statusTexts.emplace_back(text); }
  void ShowOpenFolderButton(bool shown) override { openFolderShown = shown; }
  void HideWindow() override { hidden = true; }
  void CloseLater() override { ++closesAsked; }

  // The status line's text now ("" before any).
  std::string status() const { return statusTexts.empty() ? std::string() : statusTexts.back(); }

  std::vector<std::string> driveItems;
  int driveCurrent = -1;
  std::map<int, std::string> deepHealth;  // deep-pass entries' health, by results index
  std::map<int, std::string> fileTexts;   // the file each entry starts in, by results index
  std::set<int> setAside;                 // entries the free-space listing left out
  std::vector<std::string> statusTexts;   // every text the status line showed, in order
  bool openFolderShown = false;
  bool hidden = false;
  int closesAsked = 0;  // CloseLater calls: the close a toolkit would then carry out

 protected:
  void SetDestination(const std::string& directory) override { port.destination = directory; }
};

}  // namespace rozodo::testing
