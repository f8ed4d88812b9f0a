// Faults found by trying the window as a new user would, each pinned down: what the user saw
// and what it must do instead.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QUrl>

#include "core/constants.h"
#include "shell/caption_text.h"
#include "shell/save_destination.h"
#include "shell_fixture.h"

namespace rozodo::testing {
namespace {

namespace fs = std::filesystem;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Gives each test a fresh scratch directory, disk image and scan state. Windows are locals of the
// tests, so they are destroyed before the state, device and services they were built on.
class WindowFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    // 8192 sectors of 512 bytes make the 4.0 MB the drive list shows. The second archive's member
    // name is 124 characters long, for the test of texts too long for their column.
    imagePath = WriteImage(dir.path() / "disk.img", 8192,
                           {{2048, StoredZip({{"readme.txt", 3000}})},
                            {6000, StoredZip({{std::string(120, 'n') + ".txt", 4000}})}});
  }

  std::unique_ptr<shell::MainWindow> OpenWindow() {
    auto window = std::make_unique<shell::MainWindow>(state, device, services);
    EXPECT_TRUE(window->AttachImage(QString::fromStdString(imagePath), nullptr));
    // Child widgets count as visible only under a shown window, which the isVisible() checks on
    // the menu and the folder button depend on.
    window->show();
    return window;
  }

  // Scans the attached image; the results tree then holds its two entries.
  QTreeWidget* Scanned(shell::MainWindow& window) {
    // click() returns only when the scan has ended, so the entries can be counted straight away.
    // Anything meant to happen during the scan has to be posted before the click.
    Control<QPushButton>(window, "按钮1")->click();
    auto* results = Control<QTreeWidget>(window, "树型框1");
    EXPECT_EQ(results->topLevelItemCount(), 2);
    return results;
  }

  TempDir dir;
  std::string imagePath;
  core::ScanState state;
  disk::TableDevice device{disk::DriveTable{}};
  // Tests queue dialog answers here before the click that opens the dialog, and read back
  // afterwards what the window asked for.
  FakeServices services;
};

TEST_F(WindowFaults, PercentLabelFitsItsWidestText) {
  shell::MainWindow window(state, device, services);
  auto* label = Control<QLabel>(window, "透明标签1");
  // The label's own font and its contentsRect(), which leaves out frame and margins, measure the
  // room the text really has.
  const QFontMetrics metrics(label->font());
  for (const char* text : {"88.88%", "100%", "完成"}) {
    EXPECT_LE(metrics.horizontalAdvance(Q(text)), label->contentsRect().width()) << text;
  }
}

TEST_F(WindowFaults, HiddenDestinationBoxTakesNoFocusNorTypedText) {
  auto window = OpenWindow();
  auto* box = Control<QLineEdit>(*window, "目录编辑框1");
  // NoFocus keeps Tab and clicks out of the box. Read-only also refuses typed text should code
  // give it the focus.
  EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(box->isReadOnly());
  // Tab goes round every control and never lands in the box.
  Control<QPushButton>(*window, "按钮1")->setFocus();
  for (int i = 0; i < 12; ++i) {
    // Read again on each pass, because the key must go to the control the last Tab reached.
    // focusWidget() answers even when the window is not the active one.
    QWidget* focused = window->focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, Qt::Key_Tab);
    EXPECT_NE(window->focusWidget(), box) << "after " << i + 1 << " tabs";
  }
}

TEST_F(WindowFaults, RightButtonOnlyOpensTheMenu) {
  auto window = OpenWindow();
  QTreeWidget* results = Scanned(*window);
  auto* preview = Control<QTreeWidget>(*window, "树型框2");
  // Start from the first entry with its preview filled, so that a selection moved by the right
  // button would show in both trees.
  results->setCurrentItem(results->topLevelItem(0));
  ASSERT_EQ(preview->topLevelItemCount(), 1);
  ASSERT_EQ(preview->topLevelItem(0)->text(0), Q("readme.txt"));

  QWidget* viewport = results->viewport();
  // visualItemRect() is in viewport coordinates, so the mouse events below go to the viewport and
  // not to the tree itself.
  const QPoint second = results->visualItemRect(results->topLevelItem(1)).center();
  QTest::mousePress(viewport, Qt::RightButton, {}, second);
  QTest::mouseRelease(viewport, Qt::RightButton, {}, second);
  EXPECT_EQ(results->currentItem(), results->topLevelItem(0)) << "the right press moved it";
  EXPECT_EQ(preview->topLevelItem(0)->text(0), Q("readme.txt")) << "and previewed";

  // The menu is asked for by its own event, apart from the press and release, which lets the test
  // tell what each of them does.
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, second, viewport->mapToGlobal(second));
  QApplication::sendEvent(viewport, &menuEvent);
  QMenu* menu = window->findChild<QMenu*>(QStringLiteral("RecoverMenu"));
  // sendEvent() has returned with the menu still open, so the menu must be shown without blocking.
  // A menu run in its own loop would hang the test here.
  EXPECT_TRUE(menu->isVisible());
  menu->hide();

  // The left button still chooses, and so previews.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, second);
  EXPECT_EQ(results->currentItem(), results->topLevelItem(1));
  EXPECT_NE(preview->topLevelItem(0)->text(0), Q("readme.txt"));
}

TEST_F(WindowFaults, DialogButtonsReadInChinese) {
  // The box is built but never run, so nobody has to answer it. It still needs the application
  // that SetUp() creates.
  QMessageBox box(QMessageBox::Question, Q("t"), Q("x"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
  const struct {
    QMessageBox::StandardButton button;
    const char* text;
  } cases[] = {{QMessageBox::Yes, "是"},
               {QMessageBox::No, "否"},
               {QMessageBox::Ok, "确定"},
               {QMessageBox::Cancel, "取消"}};
  for (const auto& c : cases) {
    // A button text may carry an accelerator, as in "是(&Y)", so only the words are compared.
    EXPECT_EQ(shell::CaptionWithoutAccelerators(box.button(c.button)->text().toStdString()),
              c.text);
  }
}

TEST_F(WindowFaults, CaptionsAreComparedWithoutAcceleratorMarks) {
  // A single mark is dropped wherever it stands, even at the end, and a doubled one becomes a
  // literal &. A bracketed accelerator such as "(&S)" goes whole, but "(&)" names no key, so only
  // its mark goes and "()" stays.
  const struct {
    const char* caption;
    const char* plain;
  } cases[] = {{"扫描", "扫描"},  {"&扫描", "扫描"},        {"扫描(&S)", "扫描"},
               {"停&止", "停止"}, {"A&&B", "A&B"},          {"(&)x", "()x"},
               {"是(&Y)", "是"},  {"trailing&", "trailing"}};
  for (const auto& c : cases) {
    EXPECT_EQ(shell::CaptionWithoutAccelerators(c.caption), c.plain) << c.caption;
  }
  // A desktop that marks the scan button's caption still lets the scan start, and stop.
  auto window = OpenWindow();
  auto* scan = Control<QPushButton>(*window, "按钮1");
  scan->setText(Q("扫描(&S)"));
  bool stoppedWhileScanning = false;
  // Posted before the outer click, since it must run inside the scan that click starts. The inner
  // click then finds the caption "&停止" and has to be taken as a stop, which sets the caption back
  // to "扫描" before the scan has returned.
  AtNextEventPoint([&] {
    scan->setText(Q("&停止"));
    scan->click();
    stoppedWhileScanning = scan->text() == Q("扫描");
  });
  scan->click();
  EXPECT_TRUE(stoppedWhileScanning);
  EXPECT_GE(state.CurrentSector, core::kStopSentinel);
}

TEST_F(WindowFaults, LongTextsShowWhole) {
  auto window = OpenWindow();
  auto* drives = Control<QComboBox>(*window, "驱动器框1");
  EXPECT_EQ(drives->toolTip(), drives->currentText());
  EXPECT_TRUE(drives->toolTip().endsWith(Q("(4.0 MB)"))) << drives->toolTip().toStdString();
  // Each row of the opened list carries its own tip, apart from the tip of the closed box.
  EXPECT_EQ(drives->itemData(0, Qt::ToolTipRole).toString(), drives->itemText(0));

  QTreeWidget* results = Scanned(*window);
  results->setCurrentItem(results->topLevelItem(1));
  auto* preview = Control<QTreeWidget>(*window, "树型框2");
  // Fatal on purpose: topLevelItem(0) is null in an empty tree and is dereferenced below.
  ASSERT_EQ(preview->topLevelItemCount(), 1);
  const QString name = QString::fromStdString(std::string(120, 'n') + ".txt");
  EXPECT_EQ(preview->topLevelItem(0)->text(0), name);
  EXPECT_EQ(preview->topLevelItem(0)->toolTip(0), name);
}

TEST_F(WindowFaults, SaveTellsWhereTheFilesWentAndOpensThatFolder) {
  auto window = OpenWindow();
  Scanned(*window);
  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  auto* openFolder = Control<QPushButton>(*window, "OpenFolderButton");
  EXPECT_FALSE(openFolder->isVisible());
  // Answers the folder question of the save, so it must be in place before the click.
  services.directories = {out.string()};
  Control<QPushButton>(*window, "按钮3")->click();

  EXPECT_EQ(Control<QStatusBar>(*window, "状态条1")->currentMessage(),
            Q("已保存 2 个文件到 ") + QString::fromStdString(out.string()));
  EXPECT_TRUE(openFolder->isVisible());
  openFolder->click();
  EXPECT_EQ(services.openedFolders, std::vector<std::string>{out.string()});
}

// A block device volume: the directory's file system is on it, or on a device built over it.
TEST(SaveDestination, DirectoryOnTheScannedBlockDevice) {
  TempDir dir;
  // st_dev is the number of the device holding the directory. A node made with that number stands
  // for the same volume, whatever its path.
  struct stat here {};
  ASSERT_EQ(::stat(dir.path().c_str(), &here), 0);
  // Device nodes standing for the volume: the one under the directory, and an unrelated one.
  const fs::path same = dir.path() / "same";
  const fs::path other = dir.path() / "other";
  const dev_t otherNumber = makedev(250, 7);
  // Making block device nodes takes privileges an ordinary user lacks, so the test is skipped
  // there.
  if (::mknod(same.c_str(), S_IFBLK | 0600, here.st_dev) != 0 ||
      ::mknod(other.c_str(), S_IFBLK | 0600, otherNumber) != 0) {
    GTEST_SKIP() << "cannot make device nodes here";
  }
  // A sysfs where the directory's device is a mapping built over device 250:7.
  const fs::path sys = dir.path() / "sys";
  // The layout follows the real sysfs: dev/block/MAJOR:MINOR links to a device's directory, its
  // "dev" file holds its number, and "slaves" links to the devices it is built over.
  const fs::path mapped = sys / "devices/virtual/block/dm-0";
  const fs::path under = sys / "devices/disk/block/vdz/vdz1";
  fs::create_directories(mapped / "slaves");
  fs::create_directories(under);
  // The temporary stream closes at the end of the statement, so the number is in the file before
  // it is read.
  std::ofstream(under / "dev") << "250:7\n";
  std::ofstream(mapped / "dev") << major(here.st_dev) << ":" << minor(here.st_dev) << "\n";
  fs::create_directory_symlink(under, mapped / "slaves/vdz1");
  fs::create_directories(sys / "dev/block");
  fs::create_directory_symlink(
      mapped, sys / "dev/block" /
                  (std::to_string(major(here.st_dev)) + ":" + std::to_string(minor(here.st_dev))));

  disk::DriveEntry volume;
  volume.path = same.string();
  // With no sysfs to read, only the device numbers themselves can match: the first volume does,
  // the unrelated one does not.
  EXPECT_TRUE(shell::SavingEndangersVolume(dir.path().string(), volume, {}, "/nonexistent"));
  volume.path = other.string();
  EXPECT_FALSE(shell::SavingEndangersVolume(dir.path().string(), volume, {}, "/nonexistent"));
  // The same volume now counts as endangered: the directory's number leads to dm-0, its slaves to
  // vdz1, and that one's "dev" file says 250:7, the number of the volume's node.
  EXPECT_TRUE(shell::SavingEndangersVolume(dir.path().string(), volume, {}, sys.string()));
  // A missing directory has no device number to start from, so the answer is false even for the
  // volume just found endangered.
  EXPECT_FALSE(
      shell::SavingEndangersVolume((dir.path() / "missing").string(), volume, {}, sys.string()));
}

TEST_F(WindowFaults, ADroppedImageIsAttached) {
  shell::MainWindow window(state, device, services);
  window.show();
  auto* drives = Control<QComboBox>(window, "驱动器框1");
  ASSERT_EQ(drives->count(), 0);

  QMimeData web;
  web.setUrls({QUrl(Q("https://example.org/disk.img"))});
  // The event keeps a pointer to the mime data, which therefore has to outlive it.
  QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  EXPECT_FALSE(enter.isAccepted()) << "only local files";

  QMimeData file;
  file.setUrls({QUrl::fromLocalFile(QString::fromStdString(imagePath))});
  QDragEnterEvent enterFile(QPoint(300, 300), Qt::CopyAction, &file, Qt::LeftButton,
                            Qt::NoModifier);
  // The accepted enter has to come before the drop, because Qt hands a drop to the widget that
  // accepted the enter.
  QApplication::sendEvent(&window, &enterFile);
  EXPECT_TRUE(enterFile.isAccepted());
  QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  ASSERT_EQ(drives->count(), 1);
  EXPECT_TRUE(drives->currentText().contains(QString::fromStdString(imagePath)));
  // The dropped image is also selected: the scan state has taken its size.
  EXPECT_EQ(state.TotalSectors, 8192);
}

}  // namespace
}  // namespace rozodo::testing
