// The native Windows window under a real window system (Wine with Xvfb in CI): its controls
// and menus as the window data has them, and a scan of the sample disk image driven by clicks,
// whose list must be the one the engine finds headless. Dialogs are answered by the test. What
// the controller makes of the events (a save onto the scanned image among them) is tested
// once for both toolkits in tests/shell/window_controller_test.cpp, built into this suite too.
// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
// clang-format on
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "carve/context.h"
#include "carve/headless_window.h"
#include "carve/scan.h"
#include "convert/wide_text.h"
#include "core/constants.h"
#include "disk/geometry.h"
#include "shell/error_words.h"
#include "shell/help_text.h"
#include "shell/win32/main_window.h"
#include "shell/win32/session.h"
#include "shell/window_layout.h"
#include "support/fake_services.h"
#include "support/host_shell.h"
#include "support/temp_dir.h"

namespace rozodo::shell::win32 {
namespace {

namespace fs = std::filesystem;
using rozodo::testing::FakeServices;
using rozodo::testing::TempDir;

// The window's text as UTF-8, the encoding of this file's literals. The buffer holds 2047
// characters and the terminator; a longer text comes back cut, so a comparison with it would fail.
std::string TextOf(HWND control) {
  wchar_t text[2048] = {};
  ::GetWindowTextW(control, text, static_cast<int>(std::size(text)));
  return convert::Utf8OfWide(text);
}

// The status bar's first part, index 0. SB_GETTEXTW is not told the buffer's length, so the array
// must be larger than the longest text the bar is given.
std::string StatusTextOf(MainWindow& window) {
  wchar_t text[1024] = {};
  ::SendMessageW(window.Control("状态条1"), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
  return convert::Utf8OfWide(text);
}

// Drops `paths` on the window as the shell does: a DROPFILES block of wide, double-ended
// names, which the window frees when it is done.
void DropFiles(MainWindow& window, const std::vector<std::string>& paths) {
  // Each name carries its own terminator and one more ends the list: "a" and "b" become a, 0, b,
  // 0, 0.
  std::wstring names;
  for (const std::string& path : paths) names += convert::WideOfUtf8(path) + L'\0';
  names += L'\0';
  // names.size() counts the terminators too. One path of 10 characters makes 12 wide characters,
  // 24 bytes, after the 20 of the header: 44 in all.
  const std::size_t bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
  // GHND gives a movable, zero-filled block, so the header fields not set below (the drop point,
  // fNC) stay zero.
  HGLOBAL block = ::GlobalAlloc(GHND, bytes);
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(block));
  // Offset of the names from the start of the block; it must agree with where the memcpy below
  // puts them.
  drop->pFiles = sizeof(DROPFILES);
  // Marks the names as UTF-16; with FALSE they would be read as single-byte text.
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(),
              names.size() * sizeof(wchar_t));
  ::GlobalUnlock(block);
  ::SendMessageW(window.hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
}

// The control's rectangle relative to its parent's client area, the coordinates the layout table
// uses. GetWindowRect answers in screen coordinates; MapWindowPoints then shifts the RECT as two
// points. A left edge at 206 on the screen, in a client area starting at 50, becomes 156.
RECT ClientRectOf(HWND control) {
  RECT area{};
  ::GetWindowRect(control, &area);
  ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&area), 2);
  return area;
}

// BM_CLICK is sent, not posted, so this returns only after the button's handler has run. For the
// scan button that means after the whole scan, which lets tests read the list on the next line.
void Click(MainWindow& window, const char* button) {
  ::SendMessageW(window.Control(button), BM_CLICK, 0, 0);
}

// A zero high word in WM_COMMAND marks a menu choice. Sent like Click's message, so the command
// has been carried out on return.
void Choose(MainWindow& window, int command) {
  ::SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

// One row of the list with its first sector and sector count, kept as the text the sector store
// holds. The defaulted comparison lets whole lists be compared at once.
struct Entry {
  std::string name;
  std::string start;
  std::string count;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> EntriesOf(carve::WindowPort& window) {
  std::vector<Entry> entries;
  for (int i = 0; i < window.ResultsCount(); ++i) {
    entries.push_back(
        {window.ResultsText(i), window.SectorStoreLine(2 * i), window.SectorStoreLine(2 * i + 1)});
  }
  return entries;
}

// What the engine finds on the image without any window: the command line's scan.
std::vector<Entry> HeadlessEntries(const std::string& image) {
  disk::DriveTable table;
  disk::DiskError error;
  const std::optional<char> letter = table.AttachImage(image, error);
  EXPECT_TRUE(letter);
  // The table is moved into the device here, so the image has to be attached before this.
  disk::TableDevice device(std::move(table));
  core::ScanState state;
  carve::HeadlessWindow window;
  // Answers the drive selection with one set letter, in the place of a window's drive box.
  struct Fixed : disk::DriveSource {
    std::string letter;
    std::string SelectedDriveLetter() override { return letter; }
  } drive;
  // The EXPECT above does not end the function, so a failed attach still gets here; value_or
  // avoids reading an empty optional.
  drive.letter = std::string(1, letter.value_or('C'));
  // The selection works on the same state and device that the context then hands to the scan, so
  // it comes first.
  disk::SelectDrive(state, device, drive);
  carve::CarveContext context{state, device, window};
  carve::ScanVolume(context);
  return EntriesOf(window);
}

// Shares one sample image between the tests, since making it takes a Python run, while each test
// gets its own services and its own window through Run.
class WindowWin32 : public ::testing::Test {
 protected:
  // The sample disk image of the README's main job, made once for the suite.
  static void SetUpTestSuite() {
    // Held by pointer so that the directory goes away in TearDownTestSuite rather than when the
    // program's static objects are destroyed.
    images_ = new TempDir;
    const fs::path made = images_->path() / "sample.img";
    const std::string script =
        std::string(ROZODO_SOURCE_DIR) + "/tests/fixtures/make_sample_image.py";
    // The path is kept only when the script exits with 0. Otherwise sample_ stays empty, and SetUp
    // reports that in each test.
    if (testing::HostShell("python3 '" + script + "' '" + made.string() + "' >/dev/null") == 0)
      sample_ = made.string();
  }
  static void TearDownTestSuite() {
    delete images_;
    images_ = nullptr;
  }
  void SetUp() override {
    image = sample_;
    // A fatal failure in SetUp keeps the test's body from running, so no window is opened without
    // an image.
    ASSERT_FALSE(image.empty()) << "the sample image could not be made";
  }

  // Shows a window over an empty drive table with the sample image attached, runs `body`
  // inside its message loop, and returns when it has been closed.
  void Run(const std::function<void(MainWindow&)>& body) {
    WindowRun run;
    run.services = &services;
    // The empty table keeps the machine's own drives out of the window, so the sample image gets
    // the letter C on any machine.
    run.device = [] { return std::make_unique<disk::TableDevice>(disk::DriveTable{}); };
    run.images = {image};
    // Close follows the body even when an ASSERT in it fails, because a fatal failure only returns
    // from the body's own lambda. Without the Close the message loop would not end. The captures
    // by reference hold because ShowMainWindow returns only after the window is closed.
    run.onShown = [&](MainWindow& window) {
      body(window);
      window.Close();
    };
    // Tests that check how a scan ended call SetUpProgram() again after Run and read its state, so
    // they rely on getting this same program.
    ShowMainWindow(*SetUpProgram(), run);
  }

  static inline TempDir* images_ = nullptr;
  static inline std::string sample_;
  std::string image;
  // The window works through a pointer to this object, and tests read what it recorded after the
  // window is gone.
  FakeServices services;
};

// The system's window class that draws each kind of control.
const wchar_t* ClassOf(layout::ControlKind kind) {
  // There is no default label, so a compiler can warn when a new kind is not handled.
  switch (kind) {
    case layout::ControlKind::kDropDownList:
      return WC_COMBOBOXW;
    case layout::ControlKind::kPushButton:
      return WC_BUTTONW;
    case layout::ControlKind::kProgressBar:
      return PROGRESS_CLASSW;
    case layout::ControlKind::kLabel:
      return WC_STATICW;
    case layout::ControlKind::kTree:
      return WC_TREEVIEWW;
    case layout::ControlKind::kTextStore:
    case layout::ControlKind::kLineEdit:
      return WC_EDITW;
  }
  // Reached only for a value outside the enumeration; no window class has an empty name, so the
  // comparison in the test would fail.
  return L"";
}

// Looked up by position because titles on the bar and separators have no command number to search
// by. The text includes the tab and the shortcut after it.
std::string MenuText(HMENU menu, int position) {
  wchar_t text[128] = {};
  ::GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
  return convert::Utf8OfWide(text);
}

// Compares the system's view of every control with the layout table, then repeats some of the
// places as plain numbers, so that a wrong value in the table itself also shows.
TEST_F(WindowWin32, ControlsSitAtTheirPlaces) {
  Run([](MainWindow& window) {
    // Without a fixed count, an empty or shortened table would let the loop below pass while
    // checking too little.
    ASSERT_EQ(layout::Controls().size(), 10u);
    for (const layout::Control& place : layout::Controls()) {
      const std::string name(place.name);
      HWND control = window.Control(name);
      ASSERT_NE(control, nullptr) << name;
      wchar_t kind[64] = {};
      ::GetClassNameW(control, kind, 64);
      // Window class names are compared without regard to case, as the system itself does.
      EXPECT_EQ(::lstrcmpiW(kind, ClassOf(place.kind)), 0) << name;
      const RECT at = ClientRectOf(control);
      EXPECT_EQ(at.left, place.left) << name;
      EXPECT_EQ(at.top, place.top) << name;
      EXPECT_EQ(at.right - at.left, place.width) << name;
      // The drive box's height is its font's.
      if (place.kind != layout::ControlKind::kDropDownList) {
        EXPECT_EQ(at.bottom - at.top, place.height) << name;
      }
      // IsWindowVisible also requires the parent to be visible, so this holds only while Run has
      // the window shown.
      EXPECT_EQ(::IsWindowVisible(control) != 0, place.shown) << name;
      // Its first text (what the window shows later, such as the percentage, is not).
      if (!place.text.empty()) {
        EXPECT_EQ(TextOf(control), place.text) << name;
      }
      LOGFONTW font{};
      ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
                   &font);
      if (place.font.face == layout::Face::kSong) {
        EXPECT_EQ(convert::Utf8OfWide(font.lfFaceName), "宋体") << name;
        // A negative lfHeight gives the character height in pixels, without the internal leading:
        // 14 pixels are stored as -14.
        EXPECT_EQ(-font.lfHeight, place.font.pixels) << name;
      }
    }
    // The places the window data gives, seen by the system.
    const RECT scan = ClientRectOf(window.Control("按钮1"));
    EXPECT_EQ(scan.left, 156);
    EXPECT_EQ(scan.top, 8);
    // The right and bottom edges lie just outside the control: 156 + 56 = 212 and 8 + 24 = 32.
    EXPECT_EQ(scan.right, 212);
    EXPECT_EQ(scan.bottom, 32);
    EXPECT_FALSE(::IsWindowVisible(window.Control("代码编辑框1")));
    const RECT box = ClientRectOf(window.Control("驱动器框1"));
    EXPECT_EQ(box.left, 5);
    EXPECT_EQ(box.top, 8);
    EXPECT_EQ(box.right - box.left, 139);

    RECT client{};
    ::GetClientRect(window.hwnd(), &client);
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
    EXPECT_EQ(client.right, 634);
    EXPECT_EQ(client.bottom, 455);
    RECT outer{};
    ::GetWindowRect(window.hwnd(), &outer);
    EXPECT_EQ(outer.left, 50);
    EXPECT_EQ(outer.top, 50);
    EXPECT_EQ(::GetWindowLongW(window.hwnd(), GWL_STYLE) & WS_THICKFRAME, 0) << "fixed border";
    EXPECT_EQ(TextOf(window.hwnd()), "Rozodo ZIP恢复 v1.4");
    EXPECT_EQ(TextOf(window.Control("按钮1")), "扫描");
    EXPECT_EQ(TextOf(window.Control("按钮3")), "保存");
    EXPECT_EQ(TextOf(window.Control("标签1")), std::string(HelpText()));
    for (const char* name : {"驱动器框1", "树型框1", "透明标签1", "树型框2"}) {
      LOGFONTW font{};
      ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(window.Control(name), WM_GETFONT, 0, 0)),
                   sizeof font, &font);
      EXPECT_EQ(convert::Utf8OfWide(font.lfFaceName), "宋体") << name;
      EXPECT_EQ(-font.lfHeight, std::string(name) == "树型框2" ? 16 : 14) << name;
    }
  });
}

// Walks the menu table and the system's menu side by side by position, then states the recover
// menu in literals to pin the table's own contents.
TEST_F(WindowWin32, MenusHoldTheEntriesOfTheMenuTable) {
  Run([](MainWindow& window) {
    HMENU bar = ::GetMenu(window.hwnd());
    const auto menus = layout::Menus();
    ASSERT_EQ(::GetMenuItemCount(bar), static_cast<int>(menus.size()));
    for (std::size_t m = 0; m < menus.size(); ++m) {
      const layout::Menu& menuData = menus[m];
      EXPECT_EQ(MenuText(bar, static_cast<int>(m)), menuData.title);
      HMENU menu = ::GetSubMenu(bar, static_cast<int>(m));
      ASSERT_EQ(::GetMenuItemCount(menu), static_cast<int>(menuData.entries.size()))
          << menuData.title;
      for (std::size_t e = 0; e < menuData.entries.size(); ++e) {
        const layout::MenuEntry& entry = menuData.entries[e];
        const auto position = static_cast<int>(e);
        const UINT state = ::GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION);
        // An entry without an action is a separator, which has neither text nor command to
        // compare.
        if (entry.action == layout::MenuAction::kNone) {
          EXPECT_EQ(state & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR)) << menuData.title << e;
          continue;
        }
        std::string text(entry.text);
        // The text after the tab is the shortcut column: an entry 全选 with the key A reads
        // "全选\tCtrl+A".
        if (entry.shortcut != 0) text += std::string("\tCtrl+") + entry.shortcut;
        EXPECT_EQ(MenuText(menu, position), text);
        // The same numbers that Choose sends, so this ties the visible item to the command the
        // other tests use.
        EXPECT_EQ(static_cast<int>(::GetMenuItemID(menu, position)),
                  MainWindow::CommandOf(entry.action))
            << text;
        // The items that toggle start switched off.
        EXPECT_EQ(state & MF_CHECKED, 0u) << text;
      }
    }
    // The recover menu first, with its entries and keys in order.
    EXPECT_EQ(MenuText(bar, 0), "恢复");
    EXPECT_EQ(MenuText(bar, 1), "工具");
    EXPECT_EQ(MenuText(bar, 2), "关于");
    HMENU recover = ::GetSubMenu(bar, 0);
    ASSERT_EQ(::GetMenuItemCount(recover), 5);
    EXPECT_EQ(MenuText(recover, 0), "全选\tCtrl+A");
    EXPECT_EQ(MenuText(recover, 1), "反选\tCtrl+U");
    EXPECT_EQ(::GetMenuState(recover, 2, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
    EXPECT_EQ(MenuText(recover, 3), "保存文件");
    EXPECT_EQ(MenuText(recover, 4), "退出\tCtrl+Q");
  });
}

// The results are copied out inside the window's loop and mostly checked after Run, when the
// controls no longer exist.
TEST_F(WindowWin32, ScanListsWhatTheEngineFindsAndPreviewsAndSaves) {
  const std::vector<Entry> expected = HeadlessEntries(image);
  // Fatal because the steps below use fixed indexes, up to 3.
  ASSERT_EQ(expected.size(), 4u);
  TempDir out;
  services.directories = {out.path().string()};
  std::vector<Entry> listed;
  std::vector<std::string> preview;
  bool allChecked = true;
  std::string finishedStatus;
  std::string savedStatus;
  bool openFolderShown = false;
  Run([&](MainWindow& window) {
    EXPECT_EQ(window.controller().SelectedDriveLetter(), "C");
    // The progress timer shows the attached image's progress within a tick or two.
    const ULONGLONG until = ::GetTickCount64() + 500;
    // Timer messages arrive only while events are processed, and the body itself holds up the
    // message loop, so they are pumped here for half a second.
    while (::GetTickCount64() < until) {
      window.ProcessEvents();
      ::Sleep(10);
    }
    EXPECT_EQ(TextOf(window.Control("透明标签1")), "0%");
    Click(window, "按钮1");
    listed = EntriesOf(window);
    // An empty list would leave this true; the comparison of `listed` with the four expected
    // entries rules that out.
    for (int i = 0; i < window.ResultsCount(); ++i) allChecked &= window.ResultsChecked(i);
    EXPECT_EQ(TextOf(window.Control("按钮1")), "扫描");
    EXPECT_TRUE(::IsWindowEnabled(window.Control("驱动器框1")));

    window.ChooseResult(3);
    preview = window.PreviewTexts();

    // Entry 0 is cleared by hand, so the two menu commands meet a mixed list. Unchecking is then
    // judged by entry 1, which was still checked, and checking by entry 0, which was not.
    window.SetResultChecked(0, false);
    Choose(window, MainWindow::kUncheckAll);
    EXPECT_FALSE(window.ResultsChecked(1));
    Choose(window, MainWindow::kCheckAll);
    EXPECT_TRUE(window.ResultsChecked(0));
    // The status bar's readout of the scan that ended.
    finishedStatus = StatusTextOf(window);
    // Leaves out one entry, so the save must show that it writes the checked ones only; the file
    // checks at the end expect index 1 to be absent.
    window.SetResultChecked(1, false);
    EXPECT_FALSE(::IsWindowVisible(window.Control("OpenFolderButton")));
    Choose(window, MainWindow::kSaveFiles);
    savedStatus = StatusTextOf(window);
    openFolderShown = ::IsWindowVisible(window.Control("OpenFolderButton"));
    Click(window, "OpenFolderButton");
  });
  EXPECT_NE(finishedStatus.find("扫描完成："), std::string::npos) << finishedStatus;
  EXPECT_NE(finishedStatus.find("找到 4 个"), std::string::npos) << finishedStatus;
  EXPECT_NE(savedStatus.find(out.path().string()), std::string::npos) << savedStatus;
  EXPECT_TRUE(openFolderShown);
  EXPECT_EQ(services.openedFolders, std::vector<std::string>{out.path().string()});
  EXPECT_EQ(listed, expected);
  EXPECT_TRUE(allChecked);
  EXPECT_EQ(services.Count("扫描完成"), 1);
  EXPECT_EQ(preview, (std::vector<std::string>{"数据/说明.txt", "data/table.csv"}));

  ASSERT_EQ(services.directoryPrompts.size(), 1u);
  EXPECT_EQ(services.directoryPrompts[0], "请不要保存到当前扫描的盘符 以免覆盖");
  EXPECT_EQ(services.Count("保存完成"), 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const fs::path saved = out.path() / expected[i].name;
    EXPECT_EQ(fs::exists(saved), i != 1) << saved;
    if (i != 1) {
      // The count is in sectors of 512 bytes and files are saved in whole sectors: a count of "3"
      // means 1536 bytes.
      EXPECT_EQ(fs::file_size(saved), std::stoull(expected[i].count) * 512);
    }
  }
}

TEST_F(WindowWin32, AnImageDroppedOnTheWindowIsAttachedAndTheDriveBoxTipShowsItsLine) {
  TempDir dir;
  const fs::path copy = dir.path() / "dropped.img";
  // A copy under another name, so the dropped image can be told from the one already attached.
  fs::copy_file(image, copy);
  int itemsBefore = 0;
  int itemsAfter = 0;
  std::string selected;
  std::string tip;
  std::string tipShown;
  Run([&](MainWindow& window) {
    HWND box = window.Control("驱动器框1");
    itemsBefore = static_cast<int>(::SendMessageW(box, CB_GETCOUNT, 0, 0));
    DropFiles(window, {copy.string()});
    itemsAfter = static_cast<int>(::SendMessageW(box, CB_GETCOUNT, 0, 0));
    selected = window.controller().SelectedDriveLetter();
    tip = window.DriveBoxTip();
    tipShown = window.DriveBoxTipShown();
  });
  EXPECT_EQ(itemsAfter, itemsBefore + 1);
  EXPECT_EQ(selected, "D");  // the sample image is C:, the dropped copy the next letter
  EXPECT_NE(tip.find("dropped.img"), std::string::npos) << tip;
  EXPECT_EQ(tipShown, tip);
}

TEST_F(WindowWin32, TheDeepRecoveryItemTogglesAndADeepEntryShowsItsHealthInItsTip) {
  // These start as the opposite of what is expected, so a body that did not run cannot pass.
  bool checkedAfterOne = false;
  bool checkedAfterTwo = true;
  std::string tip;
  std::string otherTip = "unset";
  Run([&](MainWindow& window) {
    Choose(window, MainWindow::kDeepRecovery);
    checkedAfterOne = window.DeepRecoveryChecked();
    Choose(window, MainWindow::kDeepRecovery);
    checkedAfterTwo = window.DeepRecoveryChecked();
    // Entries are added directly, without a scan, since only the list and its tips are under test.
    window.ResultsAppend("10000000-(1KB).ZIP");
    window.ResultsAppend("10000001-(1KB).ZIP");
    window.ResultsMarkDeep(1, "health words");
    tip = window.ResultTip(1);
    otherTip = window.ResultTip(0);
  });
  EXPECT_TRUE(checkedAfterOne);
  EXPECT_FALSE(checkedAfterTwo);
  EXPECT_EQ(tip, "health words");
  EXPECT_EQ(otherTip, "");
}

TEST_F(WindowWin32, FileSystemItemsToggleAndAnEntrysFileIsInItsTipAndSetAsideGreyed) {
  bool namesChecked = false;
  bool freeChecked = true;
  std::string tip;
  bool aside = false;
  bool otherAside = true;
  bool asideChecked = true;
  Run([&](MainWindow& window) {
    // One choice leaves the names item on; two leave the free-space item off again, so both
    // directions are covered.
    Choose(window, MainWindow::kFileSystemNames);
    Choose(window, MainWindow::kFreeSpaceOnly);
    Choose(window, MainWindow::kFreeSpaceOnly);
    namesChecked = window.MenuItemChecked(MainWindow::kFileSystemNames);
    freeChecked = window.MenuItemChecked(MainWindow::kFreeSpaceOnly);
    window.ResultsAppend("10000000-(1KB).ZIP");
    window.ResultsAppend("10000001-(1KB).ZIP");
    // Everything is checked first, so that the unchecked entry 0 read below is the work of
    // ResultsSetAside.
    window.ResultsSetAllChecked(true);
    window.ResultsMarkDeep(1, "health words");
    window.ResultsMarkFile(1, "file words");
    window.ResultsSetAside(0);
    tip = window.ResultTip(1);
    aside = window.ResultSetAside(0);
    otherAside = window.ResultSetAside(1);
    asideChecked = window.ResultsChecked(0);
  });
  EXPECT_TRUE(namesChecked);
  EXPECT_FALSE(freeChecked);
  // With both marks on one entry, the health comes first and the file follows on its own line.
  EXPECT_EQ(tip, "health words\nfile words");
  EXPECT_TRUE(aside);
  EXPECT_FALSE(otherAside);
  EXPECT_FALSE(asideChecked);
}

TEST_F(WindowWin32, SecondPressStopsTheScanAndExitAnsweredNoChangesNothing) {
  std::string captionWhileScanning;
  Run([&](MainWindow& window) {
    // Posted messages run at the scan's first event point: the exit question (answered No),
    // then the second press.
    ::PostMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(MainWindow::kExit, 0), 0);
    ::PostMessageW(window.Control("按钮1"), BM_CLICK, 0, 0);
    // A sent click is handled at once, ahead of the two posted messages, which stay queued until
    // the scan processes events. That is how the second press falls inside the scan.
    Click(window, "按钮1");
    // Read after the click has returned, so the scan has already stopped and the button offers a
    // new one.
    captionWhileScanning = TextOf(window.Control("按钮1"));
    EXPECT_TRUE(::IsWindowVisible(window.hwnd()));
  });
  EXPECT_EQ(captionWhileScanning, "扫描");
  EXPECT_EQ(services.beeps, 1);
  ASSERT_GE(services.messages.size(), 1u);
  // The exit question comes first because it was answered while the scan was still running; the
  // scan's end message follows.
  EXPECT_EQ(services.messages[0].text, "确认退出程序？");
  EXPECT_EQ(services.messages[0].title, "确认退出");
  EXPECT_EQ(services.messages[0].style, carve::kMessageQuestionYesNo);
  EXPECT_EQ(services.programEnds, 0);
  // A stopped scan leaves the current sector at or past this value.
  EXPECT_GE(SetUpProgram()->state.CurrentSector, core::kStopSentinel);
  // A scan stopped by the button still announces its end, unlike one ended by closing the window,
  // in the next test.
  EXPECT_EQ(services.Count("扫描完成"), 1);
}

TEST_F(WindowWin32, ClosingDuringAScanEndsTheScanThenTheWindow) {
  bool shownAfterClose = false;
  Run([&](MainWindow& window) {
    ::PostMessageW(window.hwnd(), WM_CLOSE, 0, 0);
    Click(window, "按钮1");
    // The close request was handled during the scan, yet the window must still be open when the
    // click returns.
    shownAfterClose = !window.closed();
  });
  EXPECT_TRUE(shownAfterClose) << "the close waits for the scan";
  EXPECT_GE(SetUpProgram()->state.CurrentSector, core::kStopSentinel);
  EXPECT_EQ(services.Count("扫描完成"), 0);
}

TEST(WindowWordsWin32, RawAccessAdviceAndTheSystemsOwnText) {
  disk::DiskError denied =
      disk::MakeDiskError(disk::DiskErrorKind::kAccessDenied, "\\\\.\\C:", ERROR_ACCESS_DENIED);
  denied.rawDevice = true;
  const std::string words = DiskErrorText(denied);
  // rfind with position 0 finds the text only at the very start, so 0 means the message begins
  // with it.
  EXPECT_EQ(words.rfind("直接读取 \\\\.\\C: 需要管理员权限（", 0), 0u) << words;
  EXPECT_EQ(words.find("系统错误"), std::string::npos) << words;
  // The system has no text for this code, so the words fall back to the number in decimal:
  // 0x7FFF0001 is 2147418113.
  EXPECT_EQ(SystemErrorText(0x7FFF0001), "系统错误 2147418113");
}

}  // namespace
}  // namespace rozodo::shell::win32
