#include "shell/qt/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include "convert/code_page.h"
#include "core/constants.h"
#include "shell/caption_text.h"
#include "shell/window_layout.h"
#include "shell/window_texts.h"

namespace rozodo::shell {

namespace {

// The status line across the client area's bottom edge.
constexpr int kStatusBarHeight = 20;

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFont SongTypeface(int pixelSize) {
  QFont font;
  // 宋体 where it is installed, else a CJK face that is, so the Chinese texts always show.
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                    QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("WenQuanYi Zen Hei")});
  font.setPixelSize(pixelSize);
  return font;
}

// The Qt widget of each kind of control.
QWidget* MakeControl(layout::ControlKind kind, QWidget* parent) {
  switch (kind) {
    case layout::ControlKind::kDropDownList:
      return new QComboBox(parent);
    case layout::ControlKind::kPushButton:
      return new QPushButton(parent);
    case layout::ControlKind::kProgressBar:
      return new QProgressBar(parent);
    case layout::ControlKind::kLabel:
      return new QLabel(parent);
    case layout::ControlKind::kTree:
      return new QTreeWidget(parent);
    case layout::ControlKind::kTextStore:
      return new QPlainTextEdit(parent);
    case layout::ControlKind::kLineEdit:
      return new QLineEdit(parent);
  }
  return new QWidget(parent);
}

template <typename Widget>
Widget* Named(QWidget* parent, std::string_view name) {
  return parent->findChild<Widget*>(FromUtf8(name), Qt::FindDirectChildrenOnly);
}

// The widest text the percent label shows ("完成" and "100%" are narrower) must fit its 43
// pixels. 宋体's digits are 7 pixels wide at 14; a fallback face's are wider, and the "%" was
// cut off. Such a face is narrowed, keeping its height; where the font engine cannot narrow
// it, it is set smaller.
void FitWidestPercentage(QLabel* label) {
  const QString widest = QStringLiteral("88.88%");
  const int room = label->contentsRect().width();
  QFont font = label->font();
  const int natural = QFontMetrics(font).horizontalAdvance(widest);
  if (natural <= room) return;
  for (int stretch = room * 100 / natural;
       stretch >= 50 && QFontMetrics(font).horizontalAdvance(widest) > room; --stretch) {
    font.setStretch(stretch);
  }
  while (font.pixelSize() > 6 && QFontMetrics(font).horizontalAdvance(widest) > room) {
    font.setStretch(QFont::Unstretched);
    font.setPixelSize(font.pixelSize() - 1);
  }
  label->setFont(font);
}

// Local files among dropped URLs; empty when any of them is something else.
std::vector<std::string> DroppedFiles(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

void SetCheckedTree(QTreeWidgetItem* item, Qt::CheckState state) {
  item->setCheckState(0, state);
  for (int i = 0; i < item->childCount(); ++i) SetCheckedTree(item->child(i), state);
}

}  // namespace

MainWindow::MainWindow(core::ScanState& state, disk::TableDevice& device, ShellServices& services,
                       QWidget* parent)
    : QMainWindow(parent), ServicedView(services), controller_(state, device, *this) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(FromUtf8(WindowCaption()));
  setAcceptDrops(true);  // a disk image dropped on the window is attached
  BuildControls();
  BuildMenus();
  controller_.Start();
  Wire();
  progressTimer_->start(core::kProgressTimerMs);

  // The client area keeps its size below the menu bar; the border is fixed.
  setFixedSize(layout::kClientWidth, menuBar()->sizeHint().height() + layout::kClientHeight);
  move(layout::kWindowLeft, layout::kWindowTop);
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls() {
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("ClientArea"));
  client_->setFixedSize(layout::kClientWidth, layout::kClientHeight);
  setCentralWidget(client_);

  for (const layout::Control& control : layout::Controls()) {
    QWidget* widget = MakeControl(control.kind, client_);
    widget->setObjectName(FromUtf8(control.name));
    widget->setGeometry(control.left, control.top, control.width, control.height);
    if (control.font.face == layout::Face::kSong) {
      widget->setFont(SongTypeface(control.font.pixels));
    } else if (control.font.pixels > 0) {
      QFont font = widget->font();
      font.setPixelSize(control.font.pixels);
      widget->setFont(font);
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      button->setText(FromUtf8(control.text));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      label->setText(FromUtf8(control.text));
    }
    if (!control.shown) widget->hide();
  }

  driveBox_ = Named<QComboBox>(client_, "驱动器框1");
  scanButton_ = Named<QPushButton>(client_, "按钮1");
  saveButton_ = Named<QPushButton>(client_, "按钮3");
  for (QPushButton* button : {scanButton_, saveButton_}) button->setAutoDefault(false);

  progressBar_ = Named<QProgressBar>(client_, "进度条1");
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);

  percentLabel_ = Named<QLabel>(client_, "透明标签1");
  percentLabel_->setAutoFillBackground(false);
  percentLabel_->setAttribute(Qt::WA_TranslucentBackground);
  FitWidestPercentage(percentLabel_);

  resultsTree_ = Named<QTreeWidget>(client_, "树型框1");
  resultsTree_->setHeaderHidden(true);
  resultsTree_->setRootIsDecorated(false);
  resultsTree_->setContextMenuPolicy(Qt::CustomContextMenu);
  // A right press would move the current item, which previews it: the right button only
  // opens the menu.
  resultsTree_->viewport()->installEventFilter(this);

  previewTree_ = Named<QTreeWidget>(client_, "树型框2");
  previewTree_->setHeaderHidden(true);
  previewTree_->setRootIsDecorated(false);

  helpLabel_ = Named<QLabel>(client_, layout::kHelpLabel);
  // The window's own face at 11 pixels: the CJK faces that stand in for 宋体 set lines
  // taller than the label's 168 pixels allow for eleven of them.
  QFont helpFont = client_->font();
  helpFont.setPixelSize(11);
  helpLabel_->setFont(helpFont);
  helpLabel_->setTextFormat(Qt::PlainText);
  helpLabel_->setWordWrap(true);
  helpLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  sectorStore_ = Named<QPlainTextEdit>(client_, "代码编辑框1");
  sectorStore_->setUndoRedoEnabled(false);

  destinationBox_ = Named<QLineEdit>(client_, layout::kDestinationBox);
  destinationBox_->setPlaceholderText(FromUtf8(DestinationPrompt()));
  // Out of sight, it must not take the focus either: typed text would change the folder.
  destinationBox_->setFocusPolicy(Qt::NoFocus);
  destinationBox_->setReadOnly(true);

  statusBar_ = new QStatusBar(client_);
  statusBar_->setObjectName(QString::fromUtf8(layout::kStatusBar));
  statusBar_->setGeometry(0, layout::kClientHeight - kStatusBarHeight, layout::kClientWidth,
                          kStatusBarHeight);
  statusBar_->setSizeGripEnabled(false);
  openFolderButton_ = new QPushButton(FromUtf8(layout::kOpenFolderText), statusBar_);
  openFolderButton_->setObjectName(QString::fromUtf8(layout::kOpenFolderButton));
  openFolderButton_->setFlat(true);
  openFolderButton_->setAutoDefault(false);
  openFolderButton_->setFocusPolicy(Qt::NoFocus);
  statusBar_->addPermanentWidget(openFolderButton_);
  openFolderButton_->hide();

  progressTimer_ = new QTimer(this);
  progressTimer_->setObjectName(QString::fromUtf8(layout::kProgressTimer));
}

void MainWindow::BuildMenus() {
  for (const layout::Menu& menuData : layout::Menus()) {
    QMenu* menu = menuBar()->addMenu(FromUtf8(menuData.title));
    menu->setObjectName(FromUtf8(menuData.name));
    if (recoverMenu_ == nullptr) recoverMenu_ = menu;  // also the results tree's context menu
    for (const layout::MenuEntry& entry : menuData.entries) {
      if (entry.action == layout::MenuAction::kNone) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(FromUtf8(entry.text));
      if (entry.shortcut != 0) {
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_A + (entry.shortcut - 'A'))));
        action->setShortcutContext(Qt::WindowShortcut);
      }
      const layout::MenuAction run = entry.action;
      if (entry.checkable) {
        if (run == layout::MenuAction::kDeepRecovery)
          action->setObjectName(QStringLiteral("DeepRecoveryAction"));
        if (run == layout::MenuAction::kFileSystemNames)
          action->setObjectName(QStringLiteral("FileSystemNamesAction"));
        if (run == layout::MenuAction::kFreeSpaceOnly)
          action->setObjectName(QStringLiteral("FreeSpaceOnlyAction"));
        action->setCheckable(true);
        action->setChecked(false);
        connect(action, &QAction::toggled, this,
                [this, run](bool checked) { layout::RunMenuAction(controller_, run, checked); });
      } else {
        connect(action, &QAction::triggered, this,
                [this, run] { layout::RunMenuAction(controller_, run, false); });
      }
    }
  }
}

void MainWindow::Wire() {
  connect(driveBox_, &QComboBox::currentIndexChanged, this,
          [this] { controller_.OnDriveChanged(); });
  connect(scanButton_, &QPushButton::clicked, this, [this] { controller_.OnScan(); });
  connect(saveButton_, &QPushButton::clicked, this, [this] { controller_.OnSave(); });
  connect(resultsTree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
    // The tree losing its current item (a new scan empties it) is no choice of the
    // user's: the last preview stays until an entry is chosen.
    if (current != nullptr) controller_.OnResultChosen();
  });
  // The right-button handler pops the menu up at the mouse and does nothing else.
  connect(resultsTree_, &QWidget::customContextMenuRequested, this,
          [this] { recoverMenu_->popup(QCursor::pos()); });
  connect(progressTimer_, &QTimer::timeout, this, [this] { controller_.OnTimerTick(); });
  connect(openFolderButton_, &QPushButton::clicked, this,
          [this] { controller_.OnOpenSavedFolder(); });
  // The box is too narrow for a device's size: its tip shows the whole line.
  connect(driveBox_, &QComboBox::currentIndexChanged, this, [this] { ShowDriveToolTip(); });
}

void MainWindow::ShowDriveToolTip() { driveBox_->setToolTip(driveBox_->currentText()); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == resultsTree_->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
      static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
    return true;  // the context menu event that follows still opens the menu
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const std::vector<std::string> paths = DroppedFiles(event->mimeData());
  if (paths.empty()) return;
  event->acceptProposedAction();
  controller_.OnImagesDropped(paths);
}

void MainWindow::FitDriveList() {
  // The box is narrow; its list opens wide enough for the paths.
  driveBox_->view()->setMinimumWidth(driveBox_->view()->sizeHintForColumn(0) + 8);
}

bool MainWindow::AttachImage(const QString& path, QString* error) {
  std::string why;
  const bool attached = controller_.AttachImage(path.toStdString(), &why);
  if (!attached && error) *error = QString::fromStdString(why);
  return attached;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!controller_.OnCloseRequested()) {
    event->ignore();  // closes by itself once the running loops have returned
    return;
  }
  event->accept();
  emit closed();
}

// --- carve::WindowPort ------------------------------------------------------------------

std::string MainWindow::ScanButtonCaption() {
  return CaptionWithoutAccelerators(scanButton_->text().toStdString());
}

void MainWindow::SetScanButtonCaption(std::string_view caption) {
  scanButton_->setText(FromUtf8(caption));
}

void MainWindow::SetDriveBoxEnabled(bool enabled) { driveBox_->setEnabled(enabled); }

void MainWindow::SetProgressPosition(int position) { progressBar_->setValue(position); }

void MainWindow::SetPercentLabel(std::string_view text) { percentLabel_->setText(FromUtf8(text)); }

void MainWindow::SetTimerInterval(int milliseconds) {
  if (milliseconds <= 0) {
    progressTimer_->stop();
  } else if (!controller_.closing()) {
    progressTimer_->start(milliseconds);
  }
}

void MainWindow::ResultsClear() {
  // Emptying the list is not the user choosing another entry: no preview runs for it.
  const QSignalBlocker quiet(resultsTree_);
  resultsTree_->clear();
  resultsTree_->setColumnCount(1);  // the file-system column comes back with its names
}

void MainWindow::ResultsAppend(std::string_view text) {
  auto* item = new QTreeWidgetItem(resultsTree_, QStringList{FromUtf8(text)});
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, Qt::Unchecked);
}

void MainWindow::ResultsMarkDeep(int index, std::string_view health) {
  QTreeWidgetItem* item = resultsTree_->topLevelItem(index);
  if (item == nullptr) return;
  // Italics and an icon set the entry apart; its text stays the name it is saved under.
  QFont font = item->font(0);
  font.setItalic(true);
  item->setFont(0, font);
  item->setIcon(0, style()->standardIcon(QStyle::SP_BrowserReload));
  item->setToolTip(0, FromUtf8(health));
}

void MainWindow::ResultsMarkFile(int index, std::string_view text) {
  QTreeWidgetItem* item = resultsTree_->topLevelItem(index);
  if (item == nullptr) return;
  // A second column beside the name, which stays what the entry is saved under; the tip adds
  // the file to a deep entry's health.
  if (resultsTree_->columnCount() < 2) resultsTree_->setColumnCount(2);
  item->setText(1, FromUtf8(text));
  const QString tip = item->toolTip(0);
  item->setToolTip(0, tip.isEmpty() ? FromUtf8(text) : tip + QStringLiteral("\n") + FromUtf8(text));
  item->setToolTip(1, item->toolTip(0));
  resultsTree_->resizeColumnToContents(0);
}

void MainWindow::ResultsSetAside(int index) {
  QTreeWidgetItem* item = resultsTree_->topLevelItem(index);
  if (item == nullptr) return;
  item->setCheckState(0, Qt::Unchecked);
  item->setHidden(true);
}

int MainWindow::ResultsCount() { return resultsTree_->topLevelItemCount(); }

std::string MainWindow::ResultsText(int index) {
  const QTreeWidgetItem* item = resultsTree_->topLevelItem(index);
  return item ? item->text(0).toStdString() : std::string();
}

bool MainWindow::ResultsChecked(int index) {
  const QTreeWidgetItem* item = resultsTree_->topLevelItem(index);
  return item != nullptr && item->checkState(0) == Qt::Checked;
}

void MainWindow::ResultsSetAllChecked(bool checked) {
  const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
  for (int i = 0; i < resultsTree_->topLevelItemCount(); ++i)
    SetCheckedTree(resultsTree_->topLevelItem(i), state);
}

int MainWindow::ResultsCurrent() {
  QTreeWidgetItem* current = resultsTree_->currentItem();
  return current ? resultsTree_->indexOfTopLevelItem(current) : -1;
}

void MainWindow::SectorStoreClear() { sectorStore_->clear(); }

void MainWindow::SectorStoreAppend(std::string_view text) {
  // The control keeps each "\r\n"-ended line as one text block.
  QString lines = FromUtf8(text);
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QTextCursor end(sectorStore_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(lines);
}

std::string MainWindow::SectorStoreLine(int line) {
  if (line < 0) return {};
  const QTextBlock block = sectorStore_->document()->findBlockByNumber(line);
  return block.isValid() ? block.text().toStdString() : std::string();
}

void MainWindow::PreviewClear() { previewTree_->clear(); }

void MainWindow::PreviewAppend(core::ByteView name, bool utf8) {
  const QString text = FromUtf8(convert::MemberNameText(name, utf8));
  auto* item = new QTreeWidgetItem(previewTree_, QStringList{text});
  item->setToolTip(0, text);  // a long name is cut off at the tree's edge
}

void MainWindow::SetDestination(const std::string& directory) {
  destinationBox_->setText(FromUtf8(directory));
}

std::string MainWindow::Destination() { return destinationBox_->text().toStdString(); }

void MainWindow::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// --- WindowView ------------------------------------------------------------------------

void MainWindow::DriveBoxSetItems(const std::vector<std::string>& texts, int current) {
  const QSignalBlocker quiet(driveBox_);
  driveBox_->clear();
  for (const std::string& text : texts) AddDriveItem(text);
  driveBox_->setCurrentIndex(current);
  FitDriveList();
  ShowDriveToolTip();
}

void MainWindow::DriveBoxAppendItem(const std::string& text) {
  const QSignalBlocker quiet(driveBox_);
  AddDriveItem(text);
  FitDriveList();
  ShowDriveToolTip();
}

void MainWindow::DriveBoxSelect(int index) {
  const QSignalBlocker quiet(driveBox_);
  driveBox_->setCurrentIndex(index);
  ShowDriveToolTip();
}

void MainWindow::AddDriveItem(const std::string& text) {
  driveBox_->addItem(FromUtf8(text));
  driveBox_->setItemData(driveBox_->count() - 1, FromUtf8(text), Qt::ToolTipRole);
}

int MainWindow::DriveBoxCurrent() { return driveBox_->currentIndex(); }

bool MainWindow::DriveBoxEnabled() { return driveBox_->isEnabled(); }

void MainWindow::SetStatusText(std::string_view text) { statusBar_->showMessage(FromUtf8(text)); }

void MainWindow::ShowOpenFolderButton(bool shown) { openFolderButton_->setVisible(shown); }

void MainWindow::HideWindow() { hide(); }

void MainWindow::CloseLater() {
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

}  // namespace rozodo::shell
