#pragma once
// What a window toolkit does for the main window: it draws the controls of the window port
// and the few more the window has (the drive box's items, the status line), shows the
// desktop's dialogs, and forwards every event to the WindowController. Everything else — what
// an event does, handler nesting, closing while a loop runs — is the controller's, so every
// toolkit's window behaves alike, event for event. Texts are UTF-8. The words of every
// toolkit's window are the same, the shell's own (error_words, window_texts): they are given
// here once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "carve/window_port.h"

namespace rozodo::shell {

class WindowView : public carve::WindowPort {
 public:
  std::string DescribeDiskError(const disk::DiskError& error) override;
  std::string DescribeSaveProblem(const carve::SaveProblem& problem) override;
  std::string DescribeScanButton(carve::ScanButtonOffer offer) override;
  std::string DescribePercent(const carve::PercentReadout& readout) override;
  std::string DescribeScanEnd(const carve::ScanReport& report) override;
  std::string DescribeSaveEnd(const carve::SaveReport& report) override;
  std::string DescribeEndTitle() override;

  // 驱动器框1's items, in order. Changing the items or the selection through these calls is
  // never reported back as a change of selection: the controller runs what a change runs.
  virtual void DriveBoxSetItems(const std::vector<std::string>& texts, int current) = 0;
  virtual void DriveBoxAppendItem(const std::string& text) = 0;
  virtual void DriveBoxSelect(int index) = 0;
  virtual int DriveBoxCurrent() = 0;  // -1 when nothing is selected
  virtual bool DriveBoxEnabled() = 0;

  // Marks results tree item `index` as an entry of the deep pass, without changing its text,
  // and shows `health` when the pointer rests on it.
  virtual void ResultsMarkDeep(int index, std::string_view health) = 0;
  // Shows `text` (the file the entry starts in) beside results tree item `index` and when the
  // pointer rests on it, without changing the item's text, which is the name it is saved under.
  virtual void ResultsMarkFile(int index, std::string_view text) = 0;
  // Sets results tree item `index` aside, unchecked: an entry the listing of free space leaves
  // out. It keeps its place (hidden or greyed), so every index stays the entry it was.
  virtual void ResultsSetAside(int index) = 0;

  // 状态条1's text.
  virtual void SetStatusText(std::string_view text) = 0;
  // A control beside the status line that opens the folder of the last save (it runs the
  // controller's OnOpenSavedFolder).
  virtual void ShowOpenFolderButton(bool shown) = 0;

  // Hides the window at once; it is destroyed when it closes.
  virtual void HideWindow() = 0;
  // Closes the window once the event being handled now has returned to the toolkit.
  virtual void CloseLater() = 0;

  // The desktop's services beyond the window port's message box and wait.
  virtual void Beep() = 0;
  // Ends the process; the real one does not return.
  virtual void EndProgram() = 0;
  // A file dialog for a disk image; nothing when the user cancels.
  virtual std::optional<std::string> ChooseImageFile() = 0;
  virtual void ShowAbout(std::string_view title, std::string_view text) = 0;
  // Opens `directory` in the desktop's file manager.
  virtual void OpenFolder(std::string_view directory) = 0;
};

}  // namespace rozodo::shell
