#include "shell/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>

#include "carve/preview.h"
#include "carve/result_list.h"
#include "carve/save.h"
#include "carve/scan.h"
#include "convert/code_page.h"
#include "core/constants.h"
#include "shell/drive_list.h"
#include "shell/error_words.h"
#include "shell/help_text.h"
#include "shell/shell_services.h"
#include "shell/window_texts.h"

namespace rozodo::shell {

namespace {

// The client area and the places of the controls in it, in pixels.
constexpr int kClientWidth = 634;
constexpr int kClientHeight = 455;
constexpr int kStatusBarHeight = 20;
constexpr QPoint kWindowPosition(50, 50);
// The engine's loops reach an event point twice per sector; letting events through about
// every 10 ms keeps a scan near full speed while a click still lands within a few ticks.
constexpr std::chrono::milliseconds kEventInterval(10);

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

void SetCheckedTree(QTreeWidgetItem* item, Qt::CheckState state) {
  item->setCheckState(0, state);
  for (int i = 0; i < item->childCount(); ++i) SetCheckedTree(item->child(i), state);
}

}  // namespace

MainWindow::MainWindow(core::ScanState& state, disk::LinuxDevice& device, ShellServices& services,
                       QWidget* parent)
    : QMainWindow(parent),
      state_(state),
      device_(device),
      services_(services),
      context_{state, device, *this, carve::EventPump(kEventInterval)} {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(WindowCaption());
  BuildControls();
  BuildMenus();
  FillDriveBox();

  // Creating the window takes the drive box's first drive into the scan record, and the
  // progress display shows its state from the first paint on.
  disk::SelectDrive(state_, device_, *this);
  ShowSelectedDriveStatus();
  carve::ShowProgress(context_);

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

  resultsTree_ = Place(new QTreeWidget(client_), "树型框1", 5, 40, 227, 390);
  resultsTree_->setFont(SongTypeface(14));
  resultsTree_->setHeaderHidden(true);
  resultsTree_->setRootIsDecorated(false);
  resultsTree_->setContextMenuPolicy(Qt::CustomContextMenu);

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
  destinationBox_->setPlaceholderText(DestinationPrompt());

  statusBar_ = Place(new QStatusBar(client_), "状态条1", 0, kClientHeight - kStatusBarHeight,
                     kClientWidth, kStatusBarHeight);
  statusBar_->setSizeGripEnabled(false);

  progressTimer_ = new QTimer(this);
  progressTimer_->setObjectName(QStringLiteral("时钟1"));
}

void MainWindow::BuildMenus() {
  recoverMenu_ = menuBar()->addMenu(QStringLiteral("恢复"));
  recoverMenu_->setObjectName(QStringLiteral("RecoverMenu"));
  QAction* checkAll =
      recoverMenu_->addAction(QStringLiteral("全选"), this, [this] { OnSetAllChecked(true); });
  checkAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  QAction* uncheckAll =
      recoverMenu_->addAction(QStringLiteral("反选"), this, [this] { OnSetAllChecked(false); });
  uncheckAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
  recoverMenu_->addSeparator();
  recoverMenu_->addAction(QStringLiteral("保存文件"), this, [this] { OnSave(); });
  QAction* exit = recoverMenu_->addAction(QStringLiteral("退出"), this, [this] { ConfirmExit(); });
  exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  for (QAction* action : recoverMenu_->actions()) action->setShortcutContext(Qt::WindowShortcut);

  QMenu* tools = menuBar()->addMenu(QStringLiteral("工具"));
  tools->setObjectName(QStringLiteral("ToolsMenu"));
  tools->addAction(QStringLiteral("打开磁盘映像…"), this, [this] { OnOpenImage(); });

  QMenu* about = menuBar()->addMenu(QStringLiteral("关于"));
  about->setObjectName(QStringLiteral("AboutMenu"));
  about->addAction(QStringLiteral("关于 Rozodo…"), this, [this] { OnAbout(); });
}

void MainWindow::Wire() {
  connect(driveBox_, &QComboBox::currentIndexChanged, this, [this] { OnDriveChanged(); });
  connect(scanButton_, &QPushButton::clicked, this, [this] { OnScan(); });
  connect(saveButton_, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(resultsTree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { OnCurrentResultChanged(current); });
  // The right-button handler pops the menu up at the mouse and does nothing else.
  connect(resultsTree_, &QWidget::customContextMenuRequested, this,
          [this] { recoverMenu_->popup(QCursor::pos()); });
  connect(progressTimer_, &QTimer::timeout, this, [this] { OnTimerTick(); });
}

void MainWindow::FillDriveBox() {
  const QSignalBlocker quiet(driveBox_);
  driveBox_->clear();
  const auto& volumes = device_.table().volumes();
  for (const disk::DriveEntry& volume : volumes) {
    driveBox_->addItem(DriveItemText(volume), QChar(volume.letter));
  }
  driveBox_->setCurrentIndex(InitialVolumeIndex(volumes, QDir::currentPath().toStdString()));
  // The box is narrow; its list opens wide enough for the paths.
  driveBox_->view()->setMinimumWidth(driveBox_->view()->sizeHintForColumn(0) + 8);
}

void MainWindow::ShowSelectedDriveStatus() {
  const std::string letter = SelectedDriveLetter();
  const disk::DriveEntry* volume = letter.empty() ? nullptr : device_.table().FindVolume(letter[0]);
  statusBar_->showMessage(volume ? DriveStatusText(*volume) : QStringLiteral("没有可扫描的卷"));
}

bool MainWindow::AttachImage(const QString& path, QString* error) {
  disk::DiskError why;
  const std::optional<char> letter = device_.table().AttachImage(path.toStdString(), why);
  if (!letter) {
    if (error) *error = QString::fromStdString(DiskErrorWords(why));
    return false;
  }
  const disk::DriveEntry* volume = device_.table().FindVolume(*letter);
  {
    const QSignalBlocker quiet(driveBox_);
    driveBox_->addItem(volume ? DriveItemText(*volume) : QStringLiteral("%1:").arg(QChar(*letter)),
                       QChar(*letter));
    driveBox_->view()->setMinimumWidth(driveBox_->view()->sizeHintForColumn(0) + 8);
  }
  // While a scan runs its drive stays fixed; the image waits in the list until it ends.
  if (!driveBox_->isEnabled()) return true;
  const int index = driveBox_->count() - 1;
  if (driveBox_->currentIndex() == index) {
    OnDriveChanged();  // the box took its first item as current without telling
  } else {
    driveBox_->setCurrentIndex(index);
  }
  return true;
}

// --- event handlers ---------------------------------------------------------------------

template <typename Handler>
void MainWindow::RunHandler(Handler&& handler) {
  if (context_.closing) return;  // the window is going: nothing new starts
  ++handlerDepth_;
  handler();
  --handlerDepth_;
  if (handlerDepth_ == 0 && closeRequested_) {
    // Every loop has returned; the close can go through now (queued, so the handler that
    // called this one has left the window's code too).
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

void MainWindow::OnDriveChanged() {
  RunHandler([this] {
    disk::SelectDrive(state_, device_, *this);
    ShowSelectedDriveStatus();
  });
}

void MainWindow::OnScan() {
  RunHandler([this] { carve::ScanVolume(context_); });
}

void MainWindow::OnSave() {
  RunHandler([this] { carve::SaveCheckedArchives(context_); });
}

void MainWindow::OnCurrentResultChanged(QTreeWidgetItem* current) {
  // The tree losing its current item (a new scan empties it) is no choice of the user's:
  // the last preview stays until an entry is chosen.
  if (current == nullptr) return;
  RunHandler([this] { carve::PreviewArchive(context_); });
}

void MainWindow::OnTimerTick() {
  RunHandler([this] { carve::ShowProgress(context_); });
}

void MainWindow::OnSetAllChecked(bool checked) {
  RunHandler([this, checked] { carve::SetAllChecked(*this, checked); });
}

void MainWindow::ConfirmExit() {
  RunHandler([this] {
    services_.Beep();
    if (ShowMessage("确认退出程序？", "确认退出", carve::kMessageQuestionYesNo) !=
        carve::kAnswerYes)
      return;
    services_.Wait(500);
    // Whatever loop runs under this handler ends at its next event point and touches no
    // control again; then the window goes and the program ends.
    carve::AbandonForClose(context_);
    closeRequested_ = true;
    progressTimer_->stop();
    hide();
    services_.EndProgram();
  });
}

void MainWindow::OnOpenImage() {
  RunHandler([this] {
    const std::optional<QString> path = services_.ChooseImageFile(this);
    if (!path) return;
    QString error;
    if (!AttachImage(*path, &error)) {
      services_.ShowMessage(this, QStringLiteral("无法打开磁盘映像：%1").arg(error),
                            QStringLiteral("打开磁盘映像"), carve::kMessageWarning);
    }
  });
}

void MainWindow::OnAbout() {
  RunHandler([this] { services_.ShowAbout(this, QStringLiteral("关于 Rozodo"), AboutText()); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (handlerDepth_ > 0) {
    // A loop runs inside a handler: let it end first. Stop the scan, tell every loop to
    // return at its next event point, and close when the outermost handler has returned.
    closeRequested_ = true;
    carve::AbandonForClose(context_);
    progressTimer_->stop();
    event->ignore();
    return;
  }
  progressTimer_->stop();
  context_.closing = true;
  event->accept();
  emit closed();
}

// --- carve::WindowPort ------------------------------------------------------------------

std::string MainWindow::ScanButtonCaption() { return scanButton_->text().toStdString(); }

void MainWindow::SetScanButtonCaption(std::string_view caption) {
  scanButton_->setText(FromUtf8(caption));
}

void MainWindow::SetDriveBoxEnabled(bool enabled) { driveBox_->setEnabled(enabled); }

void MainWindow::SetProgressPosition(int position) { progressBar_->setValue(position); }

void MainWindow::SetPercentLabel(std::string_view text) { percentLabel_->setText(FromUtf8(text)); }

void MainWindow::SetTimerInterval(int milliseconds) {
  if (milliseconds <= 0) {
    progressTimer_->stop();
  } else if (!context_.closing) {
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
  new QTreeWidgetItem(previewTree_, QStringList{FromUtf8(convert::MemberNameText(name, utf8))});
}

void MainWindow::BrowseDestination() {
  const std::optional<QString> chosen =
      services_.ChooseDirectory(this, DestinationPrompt(), destinationBox_->text());
  if (chosen) destinationBox_->setText(*chosen);
}

std::string MainWindow::Destination() { return destinationBox_->text().toStdString(); }

std::string MainWindow::DescribeDiskError(const disk::DiskError& error) {
  return DiskErrorWords(error);
}

std::string MainWindow::DescribeSaveProblem(const carve::SaveProblem& problem) {
  return SaveProblemWords(problem);
}

int MainWindow::ShowMessage(std::string_view text, std::string_view title, int style) {
  return services_.ShowMessage(this, FromUtf8(text), FromUtf8(title), style);
}

void MainWindow::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void MainWindow::Wait(int milliseconds) { services_.Wait(milliseconds); }

std::string MainWindow::SelectedDriveLetter() {
  const QVariant letter = driveBox_->currentData();
  return letter.isValid() ? letter.toString().toStdString() : std::string();
}

}  // namespace rozodo::shell
