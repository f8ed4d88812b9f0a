// The Qt window driving the carving engine through its own controls and menus: scan, check
// marks, preview, save, exit and close, on a small disk image with two stored archives. What
// the controller makes of Stop, an exit answered No or a save onto the scanned volume is
// tested once for every toolkit in window_controller_test.cpp.
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

#include "core/constants.h"
#include "shell/host_arguments.h"
#include "shell_fixture.h"

namespace rozodo::testing {
namespace {

namespace fs = std::filesystem;

// The image is 8192 sectors of 512 bytes, 4 MiB. Both archives start inside it, with 3952 sectors
// between their starts.
constexpr std::int64_t kImageSectors = 8192;
constexpr std::int64_t kFirstArchiveSector = 2048;
constexpr std::int64_t kSecondArchiveSector = 6000;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

class WindowFlow : public ::testing::Test {
 protected:
  // The application object comes first, because Qt allows no widget to be built before it exists.
  void SetUp() override {
    EnsureQtApplication();
    // The second archive mixes its name encodings: raw code page 936 bytes, a name flagged as
    // UTF-8, and plain ASCII. The preview test relies on this mix.
    imagePath = WriteImage(
        dir.path() / "disk.img", kImageSectors,
        {{kFirstArchiveSector,
          StoredZip({{"readme.txt", 3000}, {"notes/todo.txt", 5000}, {"notes/done.txt", 7000}})},
         {kSecondArchiveSector, StoredZip({{ToCodePage936("数据/说明.txt"), 4000},
                                           {"压缩/文件.txt", 4000, /*utf8=*/true},
                                           {"plain.txt", 4000}})}});
    // Read back from the disk, so that saved files are compared with the very bytes the scan
    // reads.
    image = ReadFileBytes(imagePath);
  }

  // A window over an empty drive table with the image attached through it.
  std::unique_ptr<shell::MainWindow> OpenWindow() {
    auto window = std::make_unique<shell::MainWindow>(state, device, services);
    QString error;
    // This is EXPECT and not ASSERT, because a fatal assertion returns without a value and so
    // can't stand in a function that returns one.
    EXPECT_TRUE(window->AttachImage(QString::fromStdString(imagePath), &error))
        << error.toStdString();
    window->show();
    return window;
  }

  // The first column of the top-level items in list order; children, if there were some, would not
  // be visited.
  static QStringList Texts(QTreeWidget* tree) {
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) texts << tree->topLevelItem(i)->text(0);
    return texts;
  }

  // Compares with the state passed in, so it also answers whether all are unchecked. An empty tree
  // gives true, which is why callers first assert the number of entries.
  static bool AllChecked(QTreeWidget* tree, Qt::CheckState state) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      if (tree->topLevelItem(i)->checkState(0) != state) return false;
    }
    return true;
  }

  // Declared first and so destroyed last: the directory outlives the members that work on the
  // image inside it.
  TempDir dir;
  std::string imagePath;
  core::ByteBuffer image;
  core::ScanState state;
  disk::TableDevice device{disk::DriveTable{}};
  FakeServices services;
};

// Here the image is in the table before the window is built, unlike in OpenWindow, so these values
// come from the window's own start and not from a later attach.
TEST_F(WindowFlow, ProgressShowsZeroRightAfterStart) {
  disk::DriveTable table;
  disk::DiskError error;
  ASSERT_TRUE(table.AttachImage(imagePath, error)) << error.subject;
  // The table is moved into the device, so the image has to be attached to it before this line.
  disk::TableDevice withImage(std::move(table));
  shell::MainWindow window(state, withImage, services);
  EXPECT_EQ(state.TotalSectors, kImageSectors);
  EXPECT_EQ(state.CurrentSector, 0);
  EXPECT_EQ(Control<QLabel>(window, "透明标签1")->text(), Q("0%"));
  EXPECT_EQ(Control<QProgressBar>(window, "进度条1")->value(), 0);
}

TEST_F(WindowFlow, ImagesAttachThroughTheToolsMenu) {
  shell::MainWindow window(state, device, services);
  QAction* open = MenuEntry(window, "ToolsMenu", "打开磁盘映像…");
  ASSERT_NE(open, nullptr);
  auto* drives = Control<QComboBox>(window, "驱动器框1");

  // A file that can't be opened adds no drive and gives exactly one warning. The same menu entry
  // must still work afterwards with a good path.
  services.imageFile = (dir.path() / "missing.img").string();
  open->trigger();
  EXPECT_EQ(drives->count(), 0);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].style, carve::kMessageWarning);

  services.imageFile = imagePath;
  open->trigger();
  ASSERT_EQ(drives->count(), 1);
  EXPECT_TRUE(drives->currentText().contains(QString::fromStdString(imagePath)));
  // The drive's letter is the first character of its text in the box, and the window and the
  // shared scan state must agree on it.
  EXPECT_EQ(window.SelectedDriveLetter(), std::string(1, drives->currentText()[0].toLatin1()));
  EXPECT_EQ(state.DriveLetter, window.SelectedDriveLetter());
  EXPECT_EQ(state.TotalSectors, kImageSectors);
  EXPECT_TRUE(Control<QStatusBar>(window, "状态条1")
                  ->currentMessage()
                  .contains(QString::fromStdString(imagePath)));
}

TEST_F(WindowFlow, ScanListsEveryArchiveCheckedWithItsSectorsStored) {
  auto window = OpenWindow();
  auto* results = Control<QTreeWidget>(*window, "树型框1");
  // The click runs the whole scan and returns when it has ended, so the results can be checked
  // right after it without waiting.
  Control<QPushButton>(*window, "按钮1")->click();

  ASSERT_EQ(results->topLevelItemCount(), 2);
  EXPECT_TRUE(results->topLevelItem(0)->text(0).startsWith(Q("10000000-(")));
  EXPECT_TRUE(results->topLevelItem(1)->text(0).startsWith(Q("10000001-(")));
  EXPECT_TRUE(AllChecked(results, Qt::Checked));
  EXPECT_EQ(window->SectorStoreLine(0), std::to_string(kFirstArchiveSector));
  EXPECT_EQ(window->SectorStoreLine(2), std::to_string(kSecondArchiveSector));
  EXPECT_GT(std::stoll(window->SectorStoreLine(3)), 5);

  ASSERT_EQ(services.CountMessages("扫描完成"), 1);
  EXPECT_EQ(services.messages.back().title, "完成");
  EXPECT_EQ(services.messages.back().style, carve::kMessageInformation);
  EXPECT_EQ(Control<QPushButton>(*window, "按钮1")->text(), Q("扫描"));
  EXPECT_TRUE(Control<QComboBox>(*window, "驱动器框1")->isEnabled());
}

TEST_F(WindowFlow, CheckAllAndUncheckAllSetEveryEntry) {
  auto window = OpenWindow();
  auto* results = Control<QTreeWidget>(*window, "树型框1");
  Control<QPushButton>(*window, "按钮1")->click();
  ASSERT_EQ(results->topLevelItemCount(), 2);

  // With entry 0 unchecked and entry 1 checked, a true inversion would leave entry 0 checked, so
  // the expectation below can tell the two apart.
  results->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  MenuEntry(*window, "RecoverMenu", "反选")->trigger();
  EXPECT_TRUE(AllChecked(results, Qt::Unchecked)) << "every entry unchecked, none inverted";
  // Checked by hand first: from two unchecked entries an inversion would also end with both
  // checked. From this mixed state only setting every entry does.
  results->topLevelItem(1)->setCheckState(0, Qt::Checked);
  MenuEntry(*window, "RecoverMenu", "全选")->trigger();
  EXPECT_TRUE(AllChecked(results, Qt::Checked));
}

TEST_F(WindowFlow, ChoosingAnEntryPreviewsItsMemberNames) {
  auto window = OpenWindow();
  auto* results = Control<QTreeWidget>(*window, "树型框1");
  auto* preview = Control<QTreeWidget>(*window, "树型框2");
  Control<QPushButton>(*window, "按钮1")->click();
  ASSERT_EQ(results->topLevelItemCount(), 2);

  // Entry 1 is chosen before entry 0, so the second choice has to replace names already shown and
  // not just fill an empty preview.
  results->setCurrentItem(results->topLevelItem(1));
  // Code page 936 and UTF-8 names both show as the same Chinese text.
  EXPECT_EQ(Texts(preview), (QStringList{Q("数据/说明.txt"), Q("压缩/文件.txt"), Q("plain.txt")}));
  results->setCurrentItem(results->topLevelItem(0));
  EXPECT_EQ(Texts(preview),
            (QStringList{Q("readme.txt"), Q("notes/todo.txt"), Q("notes/done.txt")}));

  // A new scan empties the results without counting as a choice: the last preview stays.
  Control<QPushButton>(*window, "按钮1")->click();
  EXPECT_EQ(preview->topLevelItemCount(), 3);
}

// Runs the button and the menu entry through the same checks, each into its own folder, from one
// scan.
TEST_F(WindowFlow, SaveButtonAndMenuEntrySaveAlike) {
  auto window = OpenWindow();
  auto* results = Control<QTreeWidget>(*window, "树型框1");
  Control<QPushButton>(*window, "按钮1")->click();
  ASSERT_EQ(results->topLevelItemCount(), 2);
  // With one entry left out, a single file in the target folder shows that the check marks decide
  // what is written.
  results->topLevelItem(1)->setCheckState(0, Qt::Unchecked);

  struct Trigger {
    const char* what;
    std::function<void()> run;
  };
  const Trigger triggers[] = {
      {"按钮3", [&] { Control<QPushButton>(*window, "按钮3")->click(); }},
      {"保存文件", [&] { MenuEntry(*window, "RecoverMenu", "保存文件")->trigger(); }},
  };
  for (const Trigger& trigger : triggers) {
    SCOPED_TRACE(trigger.what);
    // The folder is new for each trigger, so the count of one file below can't include what the
    // other trigger saved.
    const fs::path target = dir.path() / trigger.what;
    fs::create_directory(target);
    // Cleared for each round, so that the counts below belong to this trigger alone; the scan has
    // already left its own message here.
    services.messages.clear();
    services.directoryPrompts.clear();
    services.directories = {target.string()};
    trigger.run();

    ASSERT_EQ(services.directoryPrompts.size(), 1u);
    EXPECT_EQ(services.directoryPrompts[0], "请不要保存到当前扫描的盘符 以免覆盖");
    EXPECT_EQ(services.CountMessages("保存完成"), 1);
    // Only the checked entry, byte for byte its sectors of the image.
    std::vector<fs::path> files(fs::directory_iterator(target), fs::directory_iterator{});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), results->topLevelItem(0)->text(0).toStdString());
    // Start and count turn into the byte range from start * 512 up to, not including, (start +
    // count) * 512. For the first archive the range begins at 2048 * 512 = 1048576. A saved file
    // is whole sectors, so its size is a multiple of 512.
    const std::int64_t start = std::stoll(window->SectorStoreLine(0));
    const std::int64_t count = std::stoll(window->SectorStoreLine(1));
    const core::ByteBuffer expected(image.begin() + start * 512,
                                    image.begin() + (start + count) * 512);
    EXPECT_EQ(ReadFileBytes(files[0]), expected);
  }
}

TEST_F(WindowFlow, ExitAnsweredYesWaitsClosesAndEndsTheProgram) {
  auto window = OpenWindow();
  bool closed = false;
  QObject::connect(window.get(), &shell::MainWindow::closed, [&] { closed = true; });
  services.answers = {carve::kAnswerYes};
  MenuEntry(*window, "RecoverMenu", "退出")->trigger();

  EXPECT_EQ(services.beeps, 1);
  EXPECT_EQ(services.waits, std::vector<int>{500});
  // The fake only counts the end of the program, which lets the test go on and look at the window.
  EXPECT_EQ(services.programEnds, 1);
  EXPECT_FALSE(window->isVisible());
  // The window is hidden already, but a close still waiting in the event queue is delivered only
  // here, so the signal is checked afterwards.
  QCoreApplication::processEvents();
  EXPECT_TRUE(closed);
}

// The real end of the program, from inside a running scan's event processing: the process
// exits with status 0 rather than crashing on its way out.
TEST_F(WindowFlow, ExitAnsweredYesEndsTheProcessCleanlyDuringAScan) {
  // This style starts the test program anew and runs this test from its beginning in the child,
  // rather than continuing in a fork of a process where Qt may have threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testing::DeathTestTempDirs temps;
  // Only the ending is the real one; the exit question is still answered from the script.
  struct EndingServices : FakeServices {
    void EndProgram() override { shell::QtShellServices().EndProgram(); }
  };
  // The statement runs in the child process. Its handler is registered before the click, because
  // the click stays inside the scan. If the exit did not end the process, the status would be 3
  // and the expectation would fail.
  EXPECT_EXIT(
      {
        EndingServices ending;
        ending.answers = {carve::kAnswerYes};
        shell::MainWindow window(state, device, ending);
        window.AttachImage(QString::fromStdString(imagePath), nullptr);
        window.show();
        AtNextEventPoint([&] { MenuEntry(window, "RecoverMenu", "退出")->trigger(); });
        Control<QPushButton>(window, "按钮1")->click();
        std::_Exit(3);  // not reached: the exit question ended the process
      },
      ::testing::ExitedWithCode(0), "");
}

// Through the program's own entry: each call shows a new window, and a window closed by its
// close box in the middle of a scan lets the scan end first.
class WindowSessions : public WindowFlow {
 protected:
  // Describes one call of ShowMainWindow, which returns when its window is gone; the callbacks
  // given here therefore close their window. The services are borrowed from the fixture and must
  // outlive the call.
  shell::WindowRun Run(std::function<void(shell::MainWindow&)> onShown) {
    shell::WindowRun run;
    run.services = &services;
    // A factory and not the fixture's device: each call gets a new device with an empty table, so
    // no drive carries over between windows.
    run.device = [] { return std::make_unique<disk::TableDevice>(disk::DriveTable{}); };
    run.onShown = std::move(onShown);
    return run;
  }
};

TEST_F(WindowSessions, ClosingDuringAScanEndsTheScanThenTheWindow) {
  shell::Program* program = shell::SetUpProgram();
  bool stillShownAfterClose = false;
  int closesSeen = 0;
  shell::ShowMainWindow(*program, Run([&](shell::MainWindow& window) {
    QObject::connect(&window, &shell::MainWindow::closed, [&] { ++closesSeen; });
    ASSERT_TRUE(window.AttachImage(QString::fromStdString(imagePath), nullptr));
    // Registered before the click that starts the scan. Visibility is read directly after close(),
    // while the scan is still on the stack, to show that the close was put off.
    AtNextEventPoint([&] {
      window.close();
      stillShownAfterClose = window.isVisible();
    });
    Control<QPushButton>(window, "按钮1")->click();
  }));
  // ShowMainWindow has returned: the window is gone.
  EXPECT_TRUE(stillShownAfterClose) << "the close waits for the scan";
  EXPECT_EQ(closesSeen, 1);
  // These sessions use the program's own scan state, not the fixture's. A sector at or past the
  // sentinel marks a stopped scan, which gives no completion message.
  EXPECT_GE(program->state.CurrentSector, core::kStopSentinel);
  EXPECT_EQ(services.CountMessages("扫描完成"), 0);
}

TEST_F(WindowSessions, ImagesNamedByTheHostAreAttachedAndTheLastSelected) {
  TempDir dir;
  // 4096 zero bytes make 8 sectors without an archive, so the two results found later can only
  // come from the other image.
  const std::string other = dir.Write("other.img", std::string(4096, '\0')).string();
  // Keeps the arguments that name existing files, in their order. The option, the directory and
  // the missing file drop out, leaving two of five.
  const std::vector<std::string> images =
      shell::ImagesAmong({"--some-host-option", other, dir.path().string(), imagePath,
                          (dir.path() / "missing.img").string()});
  ASSERT_EQ(images, (std::vector<std::string>{other, imagePath}));

  shell::WindowRun run = Run([&](shell::MainWindow& window) {
    auto* box = Control<QComboBox>(window, "驱动器框1");
    EXPECT_EQ(box->count(), 2);
    // The second of the two images has the letter D, so the last one named is selected, and the
    // scan below runs on it.
    EXPECT_EQ(window.SelectedDriveLetter(), "D");
    Control<QPushButton>(window, "按钮1")->click();
    EXPECT_EQ(Control<QTreeWidget>(window, "树型框1")->topLevelItemCount(), 2);
    window.close();
  });
  // Set before the call: the images are attached by the time the callback runs, which already
  // expects two drives.
  run.images = images;
  shell::ShowMainWindow(*shell::SetUpProgram(), run);
}

TEST_F(WindowSessions, EachCallShowsAFreshEmptyWindow) {
  shell::Program* program = shell::SetUpProgram();
  ASSERT_EQ(program, shell::SetUpProgram()) << "set up once per process";
  // The value -1 tells a callback that never ran from a scan that found nothing.
  int firstResults = -1;
  shell::ShowMainWindow(*program, Run([&](shell::MainWindow& window) {
    ASSERT_TRUE(window.AttachImage(QString::fromStdString(imagePath), nullptr));
    Control<QPushButton>(window, "按钮1")->click();
    auto* results = Control<QTreeWidget>(window, "树型框1");
    firstResults = results->topLevelItemCount();
    // Choosing an entry fills the preview, so that its emptiness in the second window means
    // something.
    results->setCurrentItem(results->topLevelItem(0));
    window.close();
  }));
  EXPECT_EQ(firstResults, 2);

  // Set inside the callback: without it, the test would pass even if the second window were never
  // shown and none of its expectations ran.
  bool checked = false;
  shell::ShowMainWindow(*program, Run([&](shell::MainWindow& window) {
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Control<QTreeWidget>(window, "树型框1")->topLevelItemCount(), 0);
    EXPECT_EQ(Control<QTreeWidget>(window, "树型框2")->topLevelItemCount(), 0);
    // The first window's scan stored sectors here, and the program object is the same for both
    // calls, so an empty line shows that the store starts afresh.
    EXPECT_EQ(window.SectorStoreLine(0), "");
    EXPECT_EQ(Control<QComboBox>(window, "驱动器框1")->count(), 0)
        << "the attached image went with the window";
    EXPECT_EQ(Control<QPushButton>(window, "按钮1")->text(), Q("扫描"));
    checked = true;
    window.close();
  }));
  EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace rozodo::testing
