#pragma once
// The native Windows main window: every control at its place, with
// their names, fonts and texts, drawn by the system's own controls through the wide (UTF-16)
// API, and every event forwarded to the toolkit-neutral WindowController.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/scan_state.h"
#include "disk/drives/table_device.h"
#include "shell/serviced_view.h"
#include "shell/shell_services.h"
#include "shell/win32/native.h"
#include "shell/window_controller.h"
#include "shell/window_layout.h"

namespace rozodo::shell::win32 {

class MainWindow : public ServicedView {
 public:
  // `state`, `device` and `services` must outlive the window. Creates the window hidden.
  MainWindow(core::ScanState& state, disk::TableDevice& device, ShellServices& services);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void Show();
  // True once the window has been destroyed (closed by its close box or by Close()).
  bool closed() const { return hwnd_ == nullptr; }
  // Asks the window to close, as its close box does.
  void Close();

  Hwnd hwnd() const { return hwnd_; }
  // The control named `name` ("按钮1"), or null.
  Hwnd Control(const std::string& name) const;
  WindowController& controller() { return controller_; }

  // One message of the window's thread, with the window's keyboard shortcuts.
  static bool Dispatch(void* message, Hwnd window);

  // carve::WindowPort
  std::string ScanButtonCaption() override;
  void SetScanButtonCaption(std::string_view caption) override;
  void SetDriveBoxEnabled(bool enabled) override;
  void SetProgressPosition(int position) override;
  void SetPercentLabel(std::string_view text) override;
  void SetTimerInterval(int milliseconds) override;
  void ResultsClear() override;
  void ResultsAppend(std::string_view text) override;
  int ResultsCount() override;
  std::string ResultsText(int index) override;
  bool ResultsChecked(int index) override;
  void ResultsSetAllChecked(bool checked) override;
  int ResultsCurrent() override;
  void SectorStoreClear() override;
  void SectorStoreAppend(std::string_view text) override;
  std::string SectorStoreLine(int line) override;
  void PreviewClear() override;
  void PreviewAppend(core::ByteView name, bool utf8) override;
  std::string Destination() override;
  void ProcessEvents() override;

  // WindowView
  void DriveBoxSetItems(const std::vector<std::string>& texts, int current) override;
  void DriveBoxAppendItem(const std::string& text) override;
  void DriveBoxSelect(int index) override;
  int DriveBoxCurrent() override;
  bool DriveBoxEnabled() override;
  void ResultsMarkDeep(int index, std::string_view health) override;
  void ResultsMarkFile(int index, std::string_view text) override;
  void ResultsSetAside(int index) override;
  void SetStatusText(std::string_view text) override;
  void ShowOpenFolderButton(bool shown) override;
  void HideWindow() override;
  void CloseLater() override;

  // The command of each menu action (layout::MenuAction), open for tests.
  enum Command : int {
    kCheckAll = 1001,
    kUncheckAll,
    kSaveFiles,
    kExit,
    kOpenImage,
    kAbout,
    kDeepRecovery,
    kFileSystemNames,
    kFreeSpaceOnly,
  };
  static int CommandOf(layout::MenuAction action);
  // The results tree's item at `index` becomes the current one, as a click makes it.
  void ChooseResult(int index);
  // The check box of the results tree's item at `index`.
  void SetResultChecked(int index, bool checked);
  // Texts of the preview tree's items.
  std::vector<std::string> PreviewTexts();
  // What an entry's tip shows: a deep-pass entry's health, the file it starts in ("" for
  // neither); whether it is set aside; the deep recovery item's and any menu item's check mark.
  std::string ResultTip(int index);
  bool ResultSetAside(int index);
  bool DeepRecoveryChecked();
  bool MenuItemChecked(int command);
  // The drive box's current line, and the text its tip holds now.
  std::string DriveBoxTip();
  std::string DriveBoxTipShown();

  // The window procedure's work, for the window's own messages.
  long long Handle(Hwnd hwnd, unsigned message, unsigned long long wParam, long long lParam);

 protected:
  void SetDestination(const std::string& directory) override;

 private:
  struct Fonts;
  void BuildControls();
  void BuildMenus();
  void OnCommand(int id, int code);
  long long OnNotify(void* header);
  void DrawHelpText(void* drawItem);
  void OnDropFiles(void* drop);
  void PlaceOpenFolderButton();
  void ShowDriveTip();
  void* ResultItem(int index);
  // Sets the `mask` bits of a results tree item's state to `state`.
  void SetResultState(void* item, unsigned mask, unsigned state);

  WindowController controller_;
  Hwnd hwnd_ = nullptr;
  void* menuBar_ = nullptr;
  void* recoverMenu_ = nullptr;
  void* accelerators_ = nullptr;
  void* tips_ = nullptr;  // the tooltip control
  Fonts* fonts_ = nullptr;
  std::vector<void*> results_;               // the results tree's items, in order
  std::map<void*, std::string> resultTips_;  // entries' tips (deep health, file), by item
  int quiet_ = 0;                            // > 0 while the window changes its own controls
  bool timerRunning_ = false;
};

}  // namespace rozodo::shell::win32
