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
#include "shell/deep_health_text.h"
#include "shell/help_text.h"
#include "shell/qt/shell_services.h"
#include "shell/window_texts.h"

namespace rozodo::shell {

namespace {

// The client area and the places of the controls in it, in pixels.
constexpr int kClientWidth = 634;
constexpr int kClientHeight = 455;
constexpr int kStatusBarHeight = 20;
constexpr QPoint kWindowPosition(50, 50);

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

template <typename Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromUtf8(name));
  widget->setGeometry(left, top, width, height);
  return widget;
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
    : QMainWindow(parent), services_(services), controller_(state, device, *this) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(FromUtf8(WindowCaption()));
  setAcceptDrops(true);  // a disk image dropped on the window is attached
  BuildControls();
  BuildMenus();
  controller_.Start();
  Wire();
  progressTimer_->start(core::kProgressTimerMs);

  // The client area keeps its size below the menu bar; the border is fixed.
  setFixedSize(kClientWidth, menuBar()->sizeHint().height() + kClientHeight);
  move(kWindowPosition);
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls() {
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("ClientArea"));
  client_->setFixedSize(kClientWidth, kClientHeight);
  setCentralWidget(client_);

  driveBox_ = Place(new QComboBox(client_), "驱动器框1", 5, 8, 139, 22);
  driveBox_->setFont(SongTypeface(14));

  scanButton_ = Place(new QPushButton(QStringLiteral("扫描"), client_), "按钮1", 156, 8, 56, 24);
  saveButton_ = Place(new QPushButton(QStringLiteral("保存"), client_), "按钮3", 214, 8, 56, 24);
  for (QPushButton* button : {scanButton_, saveButton_}) button->setAutoDefault(false);

  progressBar_ = Place(new QProgressBar(client_), "进度条1", 288, 8, 288, 22);
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);

  percentLabel_ = Place(new QLabel(client_), "透明标签1", 586, 8, 43, 22);
  percentLabel_->setFont(SongTypeface(14));
  percentLabel_->setAutoFillBackground(false);
  percentLabel_->setAttribute(Qt::WA_TranslucentBackground);
  FitWidestPercentage(percentLabel_);

  resultsTree_ = Place(new QTreeWidget(client_), "树型框1", 5, 40, 227, 390);
  resultsTree_->setFont(SongTypeface(14));
  resultsTree_->setHeaderHidden(true);
  resultsTree_->setRootIsDecorated(false);
  resultsTree_->setContextMenuPolicy(Qt::CustomContextMenu);
  // A right press would move the current item, which previews it: the right button only
  // opens the menu.
  resultsTree_->viewport()->installEventFilter(this);

  previewTree_ = Place(new QTreeWidget(client_), "树型框2", 248, 43, 376, 182);
  previewTree_->setFont(SongTypeface(16));
  previewTree_->setHeaderHidden(true);
  previewTree_->setRootIsDecorated(false);

  helpLabel_ = Place(new QLabel(client_), "标签1", 248, 232, 376, 168);
  helpLabel_->setText(FromUtf8(HelpText()));
  // The default face a pixel smaller: the CJK fallback fonts set lines taller than the
  // label's 168 pixels allow for eleven of them.
  QFont helpFont = helpLabel_->font();
  helpFont.setPixelSize(11);
  helpLabel_->setFont(helpFont);
  helpLabel_->setTextFormat(Qt::PlainText);
  helpLabel_->setWordWrap(true);
  helpLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  sectorStore_ = Place(new QPlainTextEdit(client_), "代码编辑框1", 567, 115, 56, 272);
  sectorStore_->setUndoRedoEnabled(false);
  sectorStore_->hide();

  // Below the client area's bottom edge: out of sight at the window's size, as the window
  // data places it; the user reaches it only through its directory dialog.
  destinationBox_ = Place(new QLineEdit(client_), "目录编辑框1", 288, 472, 72, 24);
  destinationBox_->setPlaceholderText(FromUtf8(DestinationPrompt()));
  // Out of sight, it must not take the focus either: typed text would change the folder.
  destinationBox_->setFocusPolicy(Qt::NoFocus);
  destinationBox_->setReadOnly(true);

  statusBar_ = Place(new QStatusBar(client_), "状态条1", 0, kClientHeight - kStatusBarHeight,
                     kClientWidth, kStatusBarHeight);
  statusBar_->setSizeGripEnabled(false);
  openFolderButton_ = new QPushButton(QStringLiteral("打开文件夹"), statusBar_);
  openFolderButton_->setObjectName(QStringLiteral("OpenFolderButton"));
  openFolderButton_->setFlat(true);
  openFolderButton_->setAutoDefault(false);
  openFolderButton_->setFocusPolicy(Qt::NoFocus);
  statusBar_->addPermanentWidget(openFolderButton_);
  openFolderButton_->hide();

  progressTimer_ = new QTimer(this);
  progressTimer_->setObjectName(QStringLiteral("时钟1"));
}

void MainWindow::BuildMenus() {
  recoverMenu_ = menuBar()->addMenu(QStringLiteral("恢复"));
  recoverMenu_->setObjectName(QStringLiteral("RecoverMenu"));
  QAction* checkAll = recoverMenu_->addAction(QStringLiteral("全选"), this,
                                              [this] { controller_.OnSetAllChecked(true); });
  checkAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  QAction* uncheckAll = recoverMenu_->addAction(QStringLiteral("反选"), this,
                                                [this] { controller_.OnSetAllChecked(false); });
  uncheckAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
  recoverMenu_->addSeparator();
  recoverMenu_->addAction(QStringLiteral("保存文件"), this, [this] { controller_.OnSave(); });
  QAction* exit =
      recoverMenu_->addAction(QStringLiteral("退出"), this, [this] { controller_.ConfirmExit(); });
  exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  for (QAction* action : recoverMenu_->actions()) action->setShortcutContext(Qt::WindowShortcut);

  QMenu* tools = menuBar()->addMenu(QStringLiteral("工具"));
  tools->setObjectName(QStringLiteral("ToolsMenu"));
  tools->addAction(QStringLiteral("打开磁盘映像…"), this, [this] { controller_.OnOpenImage(); });
  QAction* deep = tools->addAction(FromUtf8(kDeepRecoveryMenuText));
  deep->setObjectName(QStringLiteral("DeepRecoveryAction"));
  deep->setCheckable(true);
  deep->setChecked(false);
  connect(deep, &QAction::toggled, this,
          [this](bool checked) { controller_.OnDeepRecoveryToggled(checked); });

  QMenu* about = menuBar()->addMenu(QStringLiteral("关于"));
  about->setObjectName(QStringLiteral("AboutMenu"));
  about->addAction(QStringLiteral("关于 Rozodo…"), this, [this] { controller_.OnAbout(); });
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

void MainWindow::BrowseDestination() {
  const std::optional<QString> chosen =
      services_.ChooseDirectory(this, FromUtf8(DestinationPrompt()), destinationBox_->text());
  if (chosen) destinationBox_->setText(*chosen);
}

std::string MainWindow::Destination() { return destinationBox_->text().toStdString(); }

int MainWindow::ShowMessage(std::string_view text, std::string_view title, int style) {
  return services_.ShowMessage(this, FromUtf8(text), FromUtf8(title), style);
}

void MainWindow::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void MainWindow::Wait(int milliseconds) { services_.Wait(milliseconds); }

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

void MainWindow::OpenFolder(std::string_view directory) {
  services_.OpenFolder(this, FromUtf8(directory));
}

void MainWindow::HideWindow() { hide(); }

void MainWindow::CloseLater() {
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void MainWindow::Beep() { services_.Beep(); }

void MainWindow::EndProgram() { services_.EndProgram(); }

std::optional<std::string> MainWindow::ChooseImageFile() {
  const std::optional<QString> path = services_.ChooseImageFile(this);
  if (!path) return std::nullopt;
  return path->toStdString();
}

void MainWindow::ShowAbout(std::string_view title, std::string_view text) {
  services_.ShowAbout(this, FromUtf8(title), FromUtf8(text));
}

}  // namespace rozodo::shell
