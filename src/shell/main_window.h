#pragma once
// The main window: the controls at their places, with their names, the menus, and the
// wiring of every event to its carving operation. It is the window port the operations
// write to and the drive source SelectDrive reads.
#include <QMainWindow>

#include "carve/context.h"
#include "carve/window_port.h"
#include "core/scan_state.h"
#include "disk/drive_table.h"
#include "disk/geometry.h"
#include "disk/linux_device.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace rozodo::shell {

class ShellServices;

class MainWindow : public QMainWindow, public carve::WindowPort, public disk::DriveSource {
  Q_OBJECT

 public:
  // `state`, `device` and `services` must outlive the window.
  MainWindow(core::ScanState& state, disk::LinuxDevice& device, ShellServices& services,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // Attaches a disk image to the drive table, lists it under its letter and selects it
  // (unless a scan runs: the drive stays fixed under a scan). False, with `error`, when the
  // table refuses the file.
  bool AttachImage(const QString& path, QString* error);

  carve::CarveContext& context() { return context_; }
  // True while a handler runs (a scan, preview or save loop may be inside it).
  bool busy() const { return handlerDepth_ > 0; }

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
  void BrowseDestination() override;
  std::string Destination() override;
  std::string DescribeDiskError(const disk::DiskError& error) override;
  std::string DescribeSaveProblem(const carve::SaveProblem& problem) override;
  int ShowMessage(std::string_view text, std::string_view title, int style) override;
  void ProcessEvents() override;
  void Wait(int milliseconds) override;

  // disk::DriveSource: the letter of the drive box's selected item ("" when it is empty).
  std::string SelectedDriveLetter() override;

 signals:
  // The window has closed (by its close box, or by close()) and may be destroyed.
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void Wire();
  void FillDriveBox();
  void ShowSelectedDriveStatus();

  void OnDriveChanged();
  void OnScan();
  void OnSave();
  void OnCurrentResultChanged(QTreeWidgetItem* current);
  void OnTimerTick();
  void OnSetAllChecked(bool checked);
  void ConfirmExit();
  void OnOpenImage();
  void OnAbout();

  // Runs one event handler. Handlers nest (the long loops process events); a close asked for
  // while any runs is carried out when the outermost one has returned.
  template <typename Handler>
  void RunHandler(Handler&& handler);

  core::ScanState& state_;
  disk::LinuxDevice& device_;
  ShellServices& services_;
  carve::CarveContext context_;
  int handlerDepth_ = 0;
  bool closeRequested_ = false;

  QWidget* client_ = nullptr;
  QComboBox* driveBox_ = nullptr;
  QPushButton* scanButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLabel* percentLabel_ = nullptr;
  QTreeWidget* resultsTree_ = nullptr;
  QTreeWidget* previewTree_ = nullptr;
  QLabel* helpLabel_ = nullptr;
  QPlainTextEdit* sectorStore_ = nullptr;
  QLineEdit* destinationBox_ = nullptr;
  QStatusBar* statusBar_ = nullptr;
  QTimer* progressTimer_ = nullptr;
  QMenu* recoverMenu_ = nullptr;
};

}  // namespace rozodo::shell
