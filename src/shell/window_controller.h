#pragma once
// The main window's behaviour, apart from any toolkit: which carving operation every event
// runs, how handlers nest inside the long loops, what a close does while one runs, the drive
// box's items and the status line, attaching disk images, and the exit question. A toolkit's
// window draws its controls (WindowView) and forwards each event to one call here.
#include <string>
#include <vector>

#include "carve/context.h"
#include "carve/save_report.h"
#include "core/scan_state.h"
#include "disk/drives/table_device.h"
#include "disk/geometry.h"
#include "shell/window_view.h"

namespace rozodo::shell {

class WindowController : public disk::DriveSource {
 public:
  // `state`, `device` and `view` must outlive the controller.
  WindowController(core::ScanState& state, disk::TableDevice& device, WindowView& view);

  // What creating the window runs: fills the drive box, takes its first drive into the scan
  // record and shows the progress of CurrentSector 0. The toolkit then starts the progress
  // timer at core::kProgressTimerMs.
  void Start();

  // Events, as the toolkit reports them.
  void OnDriveChanged();               // the user chose another drive in the drive box
  void OnScan();                       // 按钮1
  void OnSave();                       // 按钮3 and "保存文件"
  void OnResultChosen();               // the results tree's current item changed to an item
  void OnTimerTick();                  // 时钟1
  void OnSetAllChecked(bool checked);  // "全选" and "反选"
  void ConfirmExit();                  // "退出"
  void OnOpenImage();                  // "打开磁盘映像…"
  void OnAbout();                      // "关于 Rozodo…"
  void OnOpenSavedFolder();            // the status bar's "打开文件夹" after a save
  void OnImagesDropped(const std::vector<std::string>& paths);  // files dropped on the window
  // The tools menu's deep recovery item was checked or unchecked: the scans from now on run
  // the deep pass after the plain one, or not.
  void OnDeepRecoveryToggled(bool checked);
  // The tools menu's file-system items: after each scan the volume's file system is read and
  // every entry shows the file it starts in; with free space only, the entries that start in a
  // live file are also unchecked and set aside. Free space only needs the file system, so it
  // reads it too.
  void OnFileSystemNamesToggled(bool checked);
  void OnFreeSpaceOnlyToggled(bool checked);
  // The close box. True: the window may close now. False: a loop runs inside a handler; it
  // is told to end and the window closes (CloseLater) once the outermost handler returned.
  bool OnCloseRequested();

  // Attaches a disk image to the drive table, lists it in the drive box and selects it
  // (unless a scan runs: the drive stays fixed under a scan). False, with `error` in the
  // window's words, when the table refuses the file.
  bool AttachImage(const std::string& path, std::string* error);
  // Attaches each image a host named; a refused one is told in a message box.
  void AttachImages(const std::vector<std::string>& paths);

  carve::CarveContext& context() { return context_; }
  // True while a handler runs (a scan, preview or save loop may be inside it).
  bool busy() const { return handlerDepth_ > 0; }
  // The window is going: no timer may start again.
  bool closing() const { return context_.closing; }

  // disk::DriveSource: the letter of the drive box's selected item ("" when it is empty).
  std::string SelectedDriveLetter() override;

 private:
  // Runs one event handler. Handlers nest (the long loops process events); a close asked for
  // while any runs is carried out when the outermost one has returned.
  template <typename Handler>
  void RunHandler(Handler&& handler);
  void FillDriveBox();
  void ShowSelectedDriveStatus();
  // The scan readout in the status line: while a scan runs, and once when it has ended.
  void ShowScanReadout();
  // Asked by the save once the directory is known: true to go on saving there.
  bool ConfirmSaveDestination(const std::string& directory);
  void ShowSaveOutcome(const carve::SaveReport& report);
  // Run by the scan before its message: the final readout, then the file system's names.
  void OnScanEnding();
  void MarkEntryFiles();

  core::ScanState& state_;
  disk::TableDevice& device_;
  WindowView& view_;
  carve::CarveContext context_;
  std::vector<char> letters_;  // the drive box's items' letters, in its order
  int handlerDepth_ = 0;
  bool closeRequested_ = false;
  std::string savedFolder_;  // where the last save put its files
  bool fileSystemNames_ = false;
  bool freeSpaceOnly_ = false;
  // Why the last scan's entries have no file names, shown after its readout; "" when they do.
  std::string fileSystemNote_;
  // Entries the free-space listing set aside: the readout counts only those listed.
  std::int32_t setAside_ = 0;
};

}  // namespace rozodo::shell
