// The window's behaviour, once for every toolkit: the controller driven through a scripted
// view, with events fired at the scan's event points as a user's clicks land there. Stop,
// saving onto the scanned volume, closing and exiting during a scan, dropped images and the
// deep recovery item.
#include "shell/window_controller.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "carve/deep_fixture.h"
#include "core/constants.h"
#include "disk/drives/table_device.h"
#include "fs/file_system.h"
#include "shell/deep_health_text.h"
#include "support/fake_services.h"
#include "support/host_shell.h"
#include "support/scripted_view.h"
#include "support/temp_dir.h"
#include "zip_image_fixture.h"

namespace rozodo::testing {
namespace {

namespace fs = std::filesystem;

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    imagePath = WriteImage(
        dir.path() / "disk.img", 8192,
        {{2048, StoredZip({{"readme.txt", 3000}})}, {6000, StoredZip({{"notes.txt", 4000}})}});
  }

  // The controller over an empty drive table, started as creating the window starts it, with
  // `image` attached.
  void Open(const std::string& image) {
    controller = std::make_unique<shell::WindowController>(state, device, view);
    controller->Start();
    std::string error;
    ASSERT_TRUE(controller->AttachImage(image, &error)) << error;
  }

  // Runs `handler` at the next event point of whatever loop runs next.
  void AtNextEventPoint(std::function<void()> handler) {
    view.port.AtEventPoint(view.port.eventPoints + 1, std::move(handler));
  }

  TempDir dir;
  std::string imagePath;
  core::ScanState state;
  disk::TableDevice device{disk::DriveTable{}};
  FakeServices services;
  ScriptedView view{services};
  std::unique_ptr<shell::WindowController> controller;
};

TEST_F(ControllerTest, ScanPressedAgainStopsAtOnceAndSaysWhere) {
  Open(imagePath);
  bool scanningAtPress = false;
  int entriesAtStop = -1;
  std::string statusAtStop;
  AtNextEventPoint([&] {
    scanningAtPress = view.port.caption == "停止" && !view.port.driveBoxEnabled;
    entriesAtStop = view.ResultsCount();
    controller->OnScan();
    // The stop takes effect at once, while the running scan has not yet returned.
    EXPECT_EQ(view.port.caption, "扫描");
    EXPECT_TRUE(view.port.driveBoxEnabled);
    statusAtStop = view.status();
  });
  controller->OnScan();

  EXPECT_TRUE(scanningAtPress);
  EXPECT_EQ(view.ResultsCount(), entriesAtStop) << "no entry after the stop";
  for (int i = 0; i < view.ResultsCount(); ++i) EXPECT_TRUE(view.ResultsChecked(i)) << i;
  EXPECT_GE(state.CurrentSector, core::kStopSentinel);
  EXPECT_EQ(services.CountMessages("扫描完成"), 1);
  EXPECT_EQ(view.port.caption, "扫描");
  EXPECT_TRUE(statusAtStop.starts_with("扫描已停止：停在扇区 ")) << statusAtStop;
  EXPECT_TRUE(view.status().starts_with("扫描已停止")) << view.status();
  controller->OnTimerTick();
  EXPECT_EQ(view.port.percentLabel, "完成");
  EXPECT_TRUE(view.status().starts_with("扫描已停止")) << "ticks keep it";

  // A scan to the end tells the whole run.
  controller->OnScan();
  EXPECT_EQ(view.ResultsCount(), 2);
  EXPECT_TRUE(view.status().starts_with("扫描完成：4.0 MB")) << view.status();
  EXPECT_TRUE(view.status().ends_with("找到 2 个")) << view.status();
}

TEST_F(ControllerTest, SaveTellsWhereTheFilesWentAndOpensThatFolder) {
  Open(imagePath);
  controller->OnScan();
  ASSERT_EQ(view.ResultsCount(), 2);
  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  services.directories = {out.string()};
  EXPECT_FALSE(view.openFolderShown);
  controller->OnSave();

  ASSERT_EQ(services.directoryPrompts.size(), 1u);
  EXPECT_EQ(services.directoryPrompts[0], "请不要保存到当前扫描的盘符 以免覆盖");
  EXPECT_EQ(services.CountMessages("保存完成"), 1);
  EXPECT_EQ(view.status(), "已保存 2 个文件到 " + out.string());
  EXPECT_TRUE(view.openFolderShown);
  controller->OnOpenSavedFolder();
  EXPECT_EQ(services.openedFolders, std::vector<std::string>{out.string()});
}

// An image is scanned from its file: saving beside it endangers nothing, but a file to be
// written that is the image itself does. The question's No saves nothing.
TEST_F(ControllerTest, SavingOntoWhatIsScannedAsksFirstAndNoSavesNothing) {
  Open(imagePath);
  controller->OnScan();
  ASSERT_EQ(view.ResultsCount(), 2);
  const fs::path linked = dir.path() / "linked";
  fs::create_directory(linked);
  // A second name of the image file, under the first entry's name.
  fs::create_hard_link(imagePath, linked / view.ResultsText(0));
  const std::uintmax_t imageSize = fs::file_size(imagePath);

  services.directories = {dir.path().string()};
  controller->OnSave();
  EXPECT_EQ(services.CountMessages("目录“"), 0) << "beside the image: no question";
  EXPECT_EQ(services.CountMessages("保存完成"), 1);

  services.directories = {linked.string()};
  services.answers = {carve::kAnswerNo};
  controller->OnSave();
  ASSERT_EQ(services.CountMessages("目录“"), 1);
  int titled = 0;
  for (const FakeServices::Message& m : services.messages) titled += m.title == "保存位置" ? 1 : 0;
  EXPECT_EQ(titled, 1);
  EXPECT_EQ(services.messages.back().title, "保存位置");
  EXPECT_EQ(services.messages.back().style, carve::kMessageQuestionYesNo);
  EXPECT_EQ(services.CountMessages("保存完成"), 1) << "nothing saved after No";
  EXPECT_EQ(fs::file_size(imagePath), imageSize);
  EXPECT_EQ(std::distance(fs::directory_iterator(linked), fs::directory_iterator{}), 1);
  EXPECT_EQ(view.status(), "没有保存：所选目录位于正在扫描的卷上");
  EXPECT_NE(view.port.timerInterval, 0) << "the progress timer runs";
}

TEST_F(ControllerTest, CloseDuringAScanEndsTheScanThenTheWindow) {
  Open(imagePath);
  bool closedAtOnce = true;
  int closesAskedInScan = -1;
  AtNextEventPoint([&] {
    closedAtOnce = controller->OnCloseRequested();
    closesAskedInScan = view.closesAsked;
  });
  controller->OnScan();

  EXPECT_FALSE(closedAtOnce) << "the close waits for the scan";
  EXPECT_EQ(closesAskedInScan, 0);
  EXPECT_EQ(view.closesAsked, 1) << "closed once the scan's handler returned";
  EXPECT_EQ(view.port.timerInterval, 0);
  EXPECT_GE(state.CurrentSector, core::kStopSentinel);
  EXPECT_EQ(services.CountMessages("扫描完成"), 0);

  // The close carried out later goes through, and nothing starts after it.
  EXPECT_TRUE(controller->OnCloseRequested());
  EXPECT_TRUE(controller->closing());
  const long long eventPoints = view.port.eventPoints;
  controller->OnScan();
  EXPECT_EQ(view.port.eventPoints, eventPoints) << "no scan ran";
  EXPECT_EQ(services.CountMessages("扫描完成"), 0);
}

TEST_F(ControllerTest, CloseWhileIdleGoesAtOnce) {
  Open(imagePath);
  EXPECT_TRUE(controller->OnCloseRequested());
  EXPECT_EQ(view.closesAsked, 0);
  EXPECT_EQ(view.port.timerInterval, 0);
}

// The exit question asked from inside a running scan: No lets the scan go on to its end.
TEST_F(ControllerTest, ExitAnsweredNoDuringAScanChangesNothing) {
  Open(imagePath);
  std::string captionAfterQuestion;
  AtNextEventPoint([&] {
    controller->ConfirmExit();
    captionAfterQuestion = view.port.caption;
  });
  controller->OnScan();

  EXPECT_EQ(services.beeps, 1);
  ASSERT_GE(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "确认退出程序？");
  EXPECT_EQ(services.messages[0].title, "确认退出");
  EXPECT_EQ(services.messages[0].style, carve::kMessageQuestionYesNo);
  EXPECT_EQ(services.programEnds, 0);
  EXPECT_TRUE(services.waits.empty());
  EXPECT_FALSE(view.hidden);
  EXPECT_EQ(captionAfterQuestion, "停止");
  EXPECT_EQ(view.ResultsCount(), 2);
  EXPECT_EQ(services.CountMessages("扫描完成"), 1);
  EXPECT_EQ(view.closesAsked, 0);
}

// Yes waits, hides the window and ends the program; the scan ends at its next event point
// touching nothing more, and the window closes once it has returned.
TEST_F(ControllerTest, ExitAnsweredYesDuringAScanEndsEverything) {
  Open(imagePath);
  services.answers = {carve::kAnswerYes};
  int closesAskedInScan = -1;
  AtNextEventPoint([&] {
    controller->ConfirmExit();
    closesAskedInScan = view.closesAsked;
  });
  controller->OnScan();

  EXPECT_EQ(services.beeps, 1);
  EXPECT_EQ(services.waits, std::vector<int>{500});
  EXPECT_EQ(services.programEnds, 1);
  EXPECT_TRUE(view.hidden);
  EXPECT_EQ(view.port.timerInterval, 0);
  EXPECT_EQ(closesAskedInScan, 0);
  EXPECT_EQ(view.closesAsked, 1);
  EXPECT_GE(state.CurrentSector, core::kStopSentinel);
  EXPECT_EQ(services.CountMessages("扫描完成"), 0);
}

TEST_F(ControllerTest, DroppedImagesAreAttachedAndARefusedOneIsTold) {
  controller = std::make_unique<shell::WindowController>(state, device, view);
  controller->Start();
  ASSERT_TRUE(view.driveItems.empty());
  EXPECT_EQ(view.status(), "没有可扫描的卷");

  const std::string missing = (dir.path() / "missing.img").string();
  controller->OnImagesDropped({missing, imagePath});
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_TRUE(services.messages[0].text.starts_with("无法打开磁盘映像："))
      << services.messages[0].text;
  EXPECT_EQ(services.messages[0].title, "打开磁盘映像");
  EXPECT_EQ(services.messages[0].style, carve::kMessageWarning);
  ASSERT_EQ(view.driveItems.size(), 1u);
  EXPECT_NE(view.driveItems[0].find(imagePath), std::string::npos) << view.driveItems[0];
  EXPECT_EQ(view.driveCurrent, 0);
  EXPECT_EQ(state.DriveLetter, controller->SelectedDriveLetter());
  EXPECT_EQ(state.DriveLetter, std::string(1, view.driveItems[0][0]));
  EXPECT_EQ(state.TotalSectors, 8192);
  EXPECT_NE(view.status().find(imagePath), std::string::npos) << view.status();

  // Dropped while a scan runs: listed, but the scanned drive stays selected.
  const std::string second = (dir.path() / "second.img").string();
  fs::copy_file(imagePath, second);
  AtNextEventPoint([&] { controller->OnImagesDropped({second}); });
  controller->OnScan();
  ASSERT_EQ(view.driveItems.size(), 2u);
  EXPECT_EQ(view.driveCurrent, 0);
  EXPECT_EQ(view.ResultsCount(), 2);

  // The image dialog attaches the same way.
  services.imageFile = second;
  controller->OnOpenImage();
  EXPECT_EQ(view.driveItems.size(), 3u);
  EXPECT_EQ(view.driveCurrent, 2);
}

TEST_F(ControllerTest, DeepRecoveryItemAppendsMarkedEntriesAfterThePlainOnes) {
  const DrillImage drill = MakeDrillImage(dir);
  const std::string drillPath = (dir.path() / "drill.img").string();
  std::ofstream(drillPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(drill.image.data()),
             static_cast<std::streamsize>(drill.image.size()));
  Open(drillPath);

  controller->OnScan();
  const int plain = view.ResultsCount();
  ASSERT_GT(plain, 0);
  EXPECT_TRUE(view.deepHealth.empty());
  std::vector<std::string> plainNames;
  for (int i = 0; i < plain; ++i) plainNames.push_back(view.ResultsText(i));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages.back().text, "扫描完成");

  controller->OnDeepRecoveryToggled(true);
  // The progress timer ticks at every event point of the scan.
  view.port.AtEveryEventPoint([&] { controller->OnTimerTick(); });
  controller->OnScan();
  view.port.AtEveryEventPoint(nullptr);
  ASSERT_GT(view.ResultsCount(), plain);
  for (int i = 0; i < view.ResultsCount(); ++i) {
    const std::string text = view.ResultsText(i);
    // Numbered on from the plain entries, in the same name form; the marker leaves it alone.
    EXPECT_TRUE(text.starts_with(std::to_string(10000000 + i) + "-(")) << text;
    EXPECT_TRUE(text.ends_with(").ZIP")) << text;
    if (i < plain) {
      EXPECT_EQ(text, plainNames[static_cast<std::size_t>(i)]);
      EXPECT_EQ(view.deepHealth.count(i), 0u) << text;
    } else {
      ASSERT_EQ(view.deepHealth.count(i), 1u) << text;
      EXPECT_NE(view.deepHealth[i].find("已校验"), std::string::npos) << view.deepHealth[i];
      EXPECT_NE(view.deepHealth[i].find("碎片"), std::string::npos) << view.deepHealth[i];
    }
  }
  EXPECT_TRUE(services.messages.back().text.starts_with("扫描完成\n深度恢复添加了"))
      << services.messages.back().text;
  bool sawDeepPass = false;
  for (const std::string& text : view.statusTexts)
    sawDeepPass |= text == shell::kDeepPassStatusText;
  EXPECT_TRUE(sawDeepPass);

  // Choosing a deep entry previews the members its saved file holds.
  view.port.current = plain;
  controller->OnResultChosen();
  EXPECT_GT(view.port.preview.size(), 0u);

  // Unchecked again, a scan lists the plain entries alone.
  controller->OnDeepRecoveryToggled(false);
  controller->OnScan();
  EXPECT_EQ(view.ResultsCount(), plain);
  EXPECT_TRUE(view.deepHealth.empty());
}

// zip writing to a pipe streams every member: the plain scan does not list the archive, and the
// deep pass lists it by its structure, its data checked when it is previewed or saved. The
// entry's tip then tells that check.
TEST_F(ControllerTest, ADeepEntrysTipTellsWhatItsPreviewOrSaveChecked) {
  const std::string d = dir.path().string();
  ASSERT_EQ(Shell("cd '" + d + "' && seq 1 3000 > a.txt && seq 5 9000 > b.txt" +
                  " && zip -q - a.txt b.txt | cat > piped.zip"),
            0);
  const core::ByteBuffer zip = ReadFileBytes(dir.path() / "piped.zip");
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"preview",
       [&] {
         view.port.current = 0;
         controller->OnResultChosen();
       }},
      {"save",
       [&] {
         const std::filesystem::path target = dir.path() / "saved";
         std::filesystem::create_directories(target);
         services.directories = {target.string()};
         controller->OnSave();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(WriteImage(dir.path() / "piped.img", 400, {{40, zip}}));
    controller->OnDeepRecoveryToggled(true);
    controller->OnScan();
    ASSERT_EQ(view.ResultsCount(), 1);
    ASSERT_EQ(view.deepHealth.count(0), 1u);
    EXPECT_NE(view.deepHealth[0].find("2 个结构完整"), std::string::npos) << view.deepHealth[0];
    c.run();
    EXPECT_EQ(view.deepHealth[0].find("结构完整"), std::string::npos) << view.deepHealth[0];
    EXPECT_NE(view.deepHealth[0].find("已校验 2"), std::string::npos) << view.deepHealth[0];
  }
}

TEST_F(ControllerTest, TheScansMessageStandsOverItsFinalReadout) {
  Open(imagePath);
  std::string statusUnderMessage;
  services.onMessage = [&] { statusUnderMessage = view.status(); };
  controller->OnScan();
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(statusUnderMessage.find("找到 2 个"), std::string::npos) << statusUnderMessage;
  EXPECT_TRUE(statusUnderMessage.starts_with("扫描完成：4.0 MB")) << statusUnderMessage;
}

// A FAT32 volume made by mkfs.fat and mtools (in the build machine's shell, under Wine too): one
// archive live, one deleted. Empty where the tools are missing.
std::string MakeFatVolume(const TempDir& dir) {
  const std::string make =
      "cd '" + dir.path().string() + "' && PATH=$PATH:/usr/sbin:/sbin && " +
      "head -c 20000 /dev/urandom > r.bin && zip -q -0 live.zip r.bin && cp live.zip gone.zip && " +
      "mkfs.fat -F 32 -C fat.img 40000 >/dev/null && mcopy -i fat.img live.zip ::/live.zip && " +
      "mcopy -i fat.img gone.zip ::/gone-archive.zip && mdel -i fat.img ::/gone-archive.zip";
  return HostShell(make) == 0 ? (dir.path() / "fat.img").string() : std::string();
}

TEST_F(ControllerTest, FileSystemItemsNameTheEntriesAndKeepToFreeSpace) {
  const std::string fat = MakeFatVolume(dir);
  Open(fat.empty() ? imagePath : fat);
  controller->OnScan();
  EXPECT_TRUE(view.fileTexts.empty()) << "off, the file system is not read";

  controller->OnFileSystemNamesToggled(true);
  controller->OnScan();
  if (fat.empty() || !rozodo::fs::FileSystemLibraryVersion()) {
    // A build without a file-system reader, or a machine without the tools: told, not named.
    EXPECT_TRUE(view.fileTexts.empty());
    EXPECT_NE(view.status().find("条目没有原文件名"), std::string::npos) << view.status();
    return;
  }
  ASSERT_EQ(view.ResultsCount(), 2);
  ASSERT_EQ(view.fileTexts.size(), 2u);
  EXPECT_TRUE(view.fileTexts[0].starts_with("原文件：/live.zip（修改于 ")) << view.fileTexts[0];
  EXPECT_TRUE(view.fileTexts[1].starts_with("原文件：/gone-archive.zip（已删除，"))
      << view.fileTexts[1];
  // The entries keep their names: they are what a save writes.
  EXPECT_TRUE(view.ResultsText(0).ends_with("-(20KB).ZIP")) << view.ResultsText(0);
  EXPECT_TRUE(view.setAside.empty());

  controller->OnFreeSpaceOnlyToggled(true);
  controller->OnScan();
  EXPECT_EQ(view.setAside, std::set<int>{0});
  EXPECT_FALSE(view.ResultsChecked(0));
  EXPECT_TRUE(view.ResultsChecked(1));
  EXPECT_NE(view.status().find("找到 1 个"), std::string::npos) << "only those listed count";

  // A volume without a file system: told in the status line, after the readout.
  controller->AttachImage(imagePath, nullptr);
  controller->OnScan();
  EXPECT_TRUE(view.fileTexts.empty());
  EXPECT_TRUE(view.setAside.empty());
  EXPECT_NE(view.status().find("找到 2 个"), std::string::npos) << view.status();
  EXPECT_NE(view.status().find("未能识别卷上的文件系统"), std::string::npos) << view.status();

  controller->OnFileSystemNamesToggled(false);
  controller->OnFreeSpaceOnlyToggled(false);
  controller->OnScan();
  EXPECT_EQ(view.status().find("文件系统"), std::string::npos) << view.status();
}

}  // namespace
}  // namespace rozodo::testing
