#pragma once
// The main window as data, the one home of its look that every toolkit reads: the client
// area's size and the window's place, each control (its name, kind, place, whether it shows,
// its first text and font) and the menus (their entries in order, separators, shortcuts and
// the controller call each runs). The Qt and the native Windows window build their controls
// and menus from these tables, and their tests compare what each built against them, so the
// two windows cannot drift apart. What only one toolkit has (Qt's status bar geometry, the
// Win32 drive box's dropped height) stays in that toolkit's window.
#include <span>
#include <string_view>

namespace rozodo::shell {

class WindowController;

namespace layout {

// The client area below the menu bar, in pixels; the border is fixed.
inline constexpr int kClientWidth = 634;
inline constexpr int kClientHeight = 455;
// The window's outer top-left corner on the screen.
inline constexpr int kWindowLeft = 50;
inline constexpr int kWindowTop = 50;

// What a control is, in toolkit-neutral words.
enum class ControlKind {
  kDropDownList,  // a list that drops down, nothing typed (驱动器框1)
  kPushButton,
  kProgressBar,
  kLabel,      // static text
  kTree,       // a tree of top-level items
  kTextStore,  // multi-line plain text, no wrapping
  kLineEdit,   // one line of text
};

enum class Face {
  kToolkit,  // the toolkit's own dialog face
  kSong,     // 宋体, or the CJK face that stands in for it where it is missing
};

struct Font {
  Face face = Face::kToolkit;
  int pixels = 0;  // the character height; 0 for the toolkit's own size
};

struct Control {
  std::string_view name;  // the control's name ("按钮1"), as tests and tools look it up
  ControlKind kind;
  int left, top, width, height;
  bool shown;
  std::string_view text;  // the text it shows from the start ("" for none)
  Font font;
};

// The controls in the order the window creates them (and so the tab order).
std::span<const Control> Controls();
// The control named `name`, or null.
const Control* FindControl(std::string_view name);

// The help label's text is HelpText(); the destination box shows DestinationPrompt() while
// it is empty.
inline constexpr char kHelpLabel[] = "标签1";
inline constexpr char kDestinationBox[] = "目录编辑框1";
// Drawn by each toolkit in its own way: the status line at the bottom and, at its right end
// after a save, the button that opens the folder the files went to; the progress timer.
inline constexpr char kStatusBar[] = "状态条1";
inline constexpr char kOpenFolderButton[] = "OpenFolderButton";
inline constexpr char kOpenFolderText[] = "打开文件夹";
inline constexpr char kProgressTimer[] = "时钟1";

// What a menu entry runs.
enum class MenuAction {
  kNone,  // a separator
  kCheckAll,
  kUncheckAll,
  kSaveFiles,
  kExit,
  kOpenImage,
  kAbout,
  kDeepRecovery,
  kFileSystemNames,
  kFreeSpaceOnly,
};

struct MenuEntry {
  std::string_view text;  // "" for a separator
  MenuAction action;
  char shortcut = 0;       // Ctrl with this letter ('A'..'Z') runs it; 0 for none
  bool checkable = false;  // a check mark the entry toggles, unchecked at first
};

struct Menu {
  std::string_view title;
  std::string_view name;  // the menu's own name, as tests look it up
  std::span<const MenuEntry> entries;
};

// The menu bar's menus, left to right. The first (恢复) also opens as the results tree's
// context menu.
std::span<const Menu> Menus();

// Runs what `action` does through `controller`; `checked` is a checkable entry's new state.
void RunMenuAction(WindowController& controller, MenuAction action, bool checked);

}  // namespace layout
}  // namespace rozodo::shell
