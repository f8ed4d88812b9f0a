#pragma once
// The Qt main window: draws the controls at their places, with their names, and the menus,
// and forwards every event to the toolkit-neutral WindowController, which runs the carving
// operations. It is the window port those operations write to.
#include <QMainWindow>

#include "carve/context.h"
#include "core/scan_state.h"
#include "disk/drives/table_device.h"
#include "shell/serviced_view.h"
#include "shell/shell_services.h"
#include "shell/window_controller.h"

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

namespace rozodo::shell {

class MainWindow : public QMainWindow, public ServicedView {
  Q_OBJECT

 public:
  // `state`, `device` and `services` must outlive the window.
  MainWindow(core::ScanState& state, disk::TableDevice& device, ShellServices& services,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // Attaches a disk image to the drive table, lists it under its letter and selects it
  // (unless a scan runs: the drive stays fixed under a scan). False, with `error`, when the
  // table refuses the file.
  bool AttachImage(const QString& path, QString* error);

  WindowController& controller() { return controller_; }
  carve::CarveContext& context() { return controller_.context(); }
  // True while a handler runs (a scan, preview or save loop may be inside it).
  bool busy() const { return controller_.busy(); }
  // The letter of the drive box's selected item ("" when it is empty).
  std::string SelectedDriveLetter() { return controller_.SelectedDriveLetter(); }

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

 signals:
  // The window has closed (by its close box, or by close()) and may be destroyed.
  void closed();

 protected:
  void SetDestination(const std::string& directory) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void Wire();
  void FitDriveList();
  void AddDriveItem(const std::string& text);
  void ShowDriveToolTip();

  WindowController controller_;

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
  QPushButton* openFolderButton_ = nullptr;
  QMenu* recoverMenu_ = nullptr;
};

}  // namespace rozodo::shell
