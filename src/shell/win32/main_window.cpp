// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on
#include "shell/win32/main_window.h"

#include <algorithm>
#include <map>

#include "convert/code_page.h"
#include "convert/wide_text.h"
#include "core/constants.h"
#include "shell/window_texts.h"

namespace rozodo::shell::win32 {

namespace {

using convert::Utf8OfWide;
using convert::WideOfUtf8;

// RegisterWindowClass and CreateWindowExW must use the same name, or the window cannot be created.
constexpr wchar_t kClassName[] = L"RozodoMainWindow";
// Setting, killing and recognising the timer all go by this number.
constexpr UINT_PTR kProgressTimer = 1;
// Posted to itself: close once the handler that asked for it has returned.
constexpr UINT kCloseLater = WM_APP + 1;

// The controls' ids: layout::Controls() in its order from 101 on, then the window's own.
enum ControlId : int {
  kDriveBox = 101,
  kScanButton,
  kSaveButton,
  kProgressBar,
  kPercentLabel,
  kResultsTree,
  kPreviewTree,
  kHelpLabel,
  kSectorStore,
  kDestinationBox,
  kStatusBar,
  kOpenFolderButton,
};
// The open-folder button's width at the status bar's right end.
constexpr int kOpenFolderWidth = 76;

constexpr int kFirstControlId = kDriveBox;

// Turns a position in layout::Controls() into a control id: index 5 gives 106, kResultsTree. If
// the table or the enum is reordered without the other, messages go to the wrong control.
int IdAt(std::size_t index) { return kFirstControlId + static_cast<int>(index); }

std::wstring Wide(std::string_view text) { return WideOfUtf8(text); }

// Reads a control's whole text. The buffer has one place more than the length for the terminating
// zero, and the text is then cut to the count really copied, because the length asked for
// beforehand may be larger than the text.
std::wstring TextOf(HWND control) {
  const int length = ::GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = ::GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

// "\n" line ends as the edit and static controls want them: "\r\n".
std::wstring WithCrLf(std::wstring text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "\n" that already follows a "\r" gets no second one: "a\nb" becomes "a\r\nb", while
    // "a\r\nb" stays as it is.
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out.push_back(L'\r');
    out.push_back(text[i]);
  }
  return out;
}

// Gives the object stored with the window, or null before WM_NCCREATE has stored it and after the
// window's destruction has cleared it.
MainWindow* WindowOf(HWND hwnd) {
  return reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Ties the window to its object. WM_NCCREATE carries the last argument of CreateWindowExW, the
// MainWindow itself, which is stored with the window; from then on messages go to Handle. Those
// that come earlier, or after the pointer was cleared, get the system's default handling.
LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (MainWindow* window = WindowOf(hwnd)) return window->Handle(hwnd, message, wParam, lParam);
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterWindowClass() {
  // The static's initializer runs once in the process, so a second window reuses the registered
  // class instead of registering it again.
  static const bool registered = [] {
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    // A system colour given in place of a brush must be its index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    return ::RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
}

// The negative height asks for the characters' height; a positive one would mean the cell's, with
// its internal leading, and give smaller letters.
HFONT SongTypeface(int pixelHeight) {
  // 宋体 (SimSun); where it is missing the system substitutes a CJK face of its own.
  return ::CreateFontW(-pixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"宋体");
}

}  // namespace

// The 宋体 faces the controls use, one per size, made once per window.
struct MainWindow::Fonts {
  std::map<int, HFONT> song;
  HFONT Song(int pixels) {
    // operator[] adds a null handle for a size not asked for before, so null means the font is
    // still to be made.
    HFONT& font = song[pixels];
    if (font == nullptr) font = SongTypeface(pixels);
    return font;
  }
  // The window's destructor deletes this after destroying the window, so no control still uses a
  // font when it goes.
  ~Fonts() {
    for (const auto& [pixels, font] : song) ::DeleteObject(font);
  }
};

// The steps build on each other: the class and the menu bar must exist before the window, the
// window before its controls, and the controls before the controller starts and fills them. The
// timer comes last.
MainWindow::MainWindow(core::ScanState& state, disk::TableDevice& device, ShellServices& services)
    : ServicedView(services), controller_(state, device, *this), fonts_(new Fonts) {
  RegisterWindowClass();
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  // The menu bar is handed to CreateWindowExW below, so it is built first.
  BuildMenus();
  // The outer size that gives the client area its size below the menu bar; the border is
  // fixed (no sizing frame).
  RECT outer{0, 0, layout::kClientWidth, layout::kClientHeight};
  ::AdjustWindowRectEx(&outer, style, TRUE, 0);
  // The trailing `this` reaches WindowProcedure in WM_NCCREATE and becomes the window's stored
  // pointer.
  hwnd_ =
      ::CreateWindowExW(0, kClassName, Wide(WindowCaption()).c_str(), style, layout::kWindowLeft,
                        layout::kWindowTop, outer.right - outer.left, outer.bottom - outer.top,
                        nullptr, static_cast<HMENU>(menuBar_), ::GetModuleHandleW(nullptr), this);
  BuildControls();
  ::DragAcceptFiles(hwnd_, TRUE);  // a disk image dropped on the window is attached
  // While quiet_ is above zero, selection changes in the drive box and the results tree are not
  // passed on as the user's choices. It is a count, not a flag, so a quiet stretch inside another,
  // as in ResultsClear, does not end the outer one early.
  ++quiet_;
  controller_.Start();
  --quiet_;
  SetTimerInterval(core::kProgressTimerMs);
}

// A window that was closed has already set hwnd_ to null in WM_DESTROY and is not destroyed twice.
// For one still open the stored pointer is cleared first, so the messages sent during its
// destruction no longer reach this object. The fonts go last, after the controls that use them.
MainWindow::~MainWindow() {
  if (hwnd_ != nullptr) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
  if (accelerators_ != nullptr) ::DestroyAcceleratorTable(static_cast<HACCEL>(accelerators_));
  delete fonts_;
}

namespace {

// A menu action's command is its number past this base.
constexpr int kCommandBase = 1000;
// OnCommand takes the commands from kCheckAll to kFreeSpaceOnly as menu actions. These checks stop
// the build when the header's constants and the action numbers drift apart.
static_assert(MainWindow::kCheckAll ==
              kCommandBase + static_cast<int>(layout::MenuAction::kCheckAll));
static_assert(MainWindow::kFreeSpaceOnly ==
              kCommandBase + static_cast<int>(layout::MenuAction::kFreeSpaceOnly));

// Looks the action up in the menu data itself; one that is in no menu counts as not checkable.
bool IsCheckable(layout::MenuAction action) {
  for (const layout::Menu& menuData : layout::Menus()) {
    for (const layout::MenuEntry& entry : menuData.entries) {
      if (entry.action == action) return entry.checkable;
    }
  }
  return false;
}

}  // namespace

// An action's menu item and its accelerator both carry this number, and OnCommand subtracts the
// base again to get the action back.
int MainWindow::CommandOf(layout::MenuAction action) {
  return kCommandBase + static_cast<int>(action);
}

// Makes the menus and the accelerator table from the same entries, so the key shown beside an item
// and the key that triggers it cannot differ. It creates no window; the constructor passes the
// finished bar on.
void MainWindow::BuildMenus() {
  auto* bar = ::CreateMenu();
  std::vector<ACCEL> keys;
  for (const layout::Menu& menuData : layout::Menus()) {
    auto* menu = ::CreatePopupMenu();
    for (const layout::MenuEntry& entry : menuData.entries) {
      // An entry without an action stands for a separator line.
      if (entry.action == layout::MenuAction::kNone) {
        ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      const auto command = static_cast<WORD>(CommandOf(entry.action));
      std::wstring text = Wide(entry.text);
      // The shortcut serves as the character shown and as the virtual-key code. For letters and
      // digits these agree, as long as a letter is upper case: 'S' shows "Ctrl+S" and is also the
      // code of the S key.
      if (entry.shortcut != 0) {
        // The key beside the text, as the system's menus show an accelerator.
        text += L"\tCtrl+";
        text += static_cast<wchar_t>(entry.shortcut);
        keys.push_back({FCONTROL | FVIRTKEY, static_cast<WORD>(entry.shortcut), command});
      }
      ::AppendMenuW(menu, MF_STRING | (entry.checkable ? MF_UNCHECKED : 0), command, text.c_str());
    }
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), Wide(menuData.title).c_str());
    // The first menu in the layout is kept, so that table's order decides which menu the right
    // button opens.
    if (recoverMenu_ == nullptr) recoverMenu_ = menu;  // also the results tree's context menu
  }
  menuBar_ = bar;
  accelerators_ = ::CreateAcceleratorTableW(keys.data(), static_cast<int>(keys.size()));
}

// Creates the layout's controls in table order, then the window's own: status bar, open-folder
// button and tips. The kind of a control picks its window class and common styles; its id then
// adds what a single control needs. Later calls find the controls by id, so few handles are kept.
void MainWindow::BuildControls() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  const auto guiFont = reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT));
  const auto controls = layout::Controls();
  for (std::size_t index = 0; index < controls.size(); ++index) {
    const layout::Control& place = controls[index];
    const int id = IdAt(index);
    const wchar_t* kind = WC_STATICW;
    // A control that is not shown is still created, because its text is read and written like that
    // of the others.
    DWORD style = WS_CHILD | (place.shown ? WS_VISIBLE : 0);
    DWORD exStyle = 0;
    int height = place.height;
    switch (place.kind) {
      case layout::ControlKind::kDropDownList:
        kind = WC_COMBOBOXW;
        style |= CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
        height = 300;  // the dropped list; the box itself takes the height of its font
        break;
      case layout::ControlKind::kPushButton:
        kind = WC_BUTTONW;
        style |= BS_PUSHBUTTON | WS_TABSTOP;
        break;
      case layout::ControlKind::kProgressBar:
        kind = PROGRESS_CLASSW;
        break;
      case layout::ControlKind::kLabel:
        break;
      case layout::ControlKind::kTree:
        kind = WC_TREEVIEWW;
        style |= TVS_SHOWSELALWAYS | WS_TABSTOP;
        exStyle = WS_EX_CLIENTEDGE;
        break;
      case layout::ControlKind::kTextStore:
        kind = WC_EDITW;
        // No wrapping, so every stored line stays one line of the control.
        style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL;
        break;
      case layout::ControlKind::kLineEdit:
        kind = WC_EDITW;
        style |= ES_AUTOHSCROLL;
        exStyle = WS_EX_CLIENTEDGE;
        break;
    }
    // These styles come on top of those its kind gave above, so they are added with |= and nothing
    // is taken away.
    switch (id) {
      case kPercentLabel:
        style |= SS_LEFT | SS_CENTERIMAGE;
        break;
      case kResultsTree:
        // Info tips: a deep-pass entry shows its health when the pointer rests on it.
        style |= TVS_CHECKBOXES | TVS_INFOTIP;
        break;
      case kHelpLabel:
        // Drawn by the window (DrawHelpText), so the lines keep a pitch that fits them all.
        style |= SS_OWNERDRAW;
        break;
      case kDestinationBox:
        // Out of sight and out of the tab order; read-only, so no typing changes the folder.
        style |= ES_READONLY;
        break;
      default:
        break;
    }
    // For a child window the menu parameter carries the control's id, hence the cast from a number
    // to HMENU.
    HWND control = ::CreateWindowExW(
        exStyle, kind, Wide(place.text).c_str(), style, place.left, place.top, place.width, height,
        hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    const WPARAM font = place.font.face == layout::Face::kSong
                            ? reinterpret_cast<WPARAM>(fonts_->Song(place.font.pixels))
                            : guiFont;
    ::SendMessageW(control, WM_SETFONT, font, FALSE);
  }
  ::SendDlgItemMessageW(hwnd_, kProgressBar, PBM_SETRANGE32, 0, 100);
  ::SendDlgItemMessageW(hwnd_, kSectorStore, EM_SETLIMITTEXT, 0, 0);  // as much as memory holds
  // The prompt, where the edit control can show one (version 6 of the common controls).
  const std::wstring prompt = Wide(DestinationPrompt());
  ::SendDlgItemMessageW(hwnd_, kDestinationBox, EM_SETCUEBANNER, TRUE,
                        reinterpret_cast<LPARAM>(prompt.c_str()));
  // Created without a size: the status bar works out its own place from the parent's client area.
  HWND status = ::CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                  hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBar)),
                                  instance, nullptr);
  ::SendMessageW(status, WM_SETFONT, guiFont, FALSE);
  // After a save: opens the folder the files went to. A sibling over the status bar's right end
  // (a child of the bar would send its clicks to the bar).
  HWND openFolder = ::CreateWindowExW(
      0, WC_BUTTONW, Wide(layout::kOpenFolderText).c_str(),
      WS_CHILD | BS_PUSHBUTTON | WS_CLIPSIBLINGS, 0, 0, 0, 0, hwnd_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kOpenFolderButton)), instance, nullptr);
  ::SendMessageW(openFolder, WM_SETFONT, guiFont, FALSE);
  // Needs both the status bar and the button, as it reads the one's rectangle to place the other.
  PlaceOpenFolderButton();

  // Tips: the drive box is too narrow for a device's size, so its tip shows the whole line.
  // (The preview tree shows a long member name cut off at its edge in a tip of its own.)
  tips_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_,
                            nullptr, instance, nullptr);
  // TTF_IDISHWND says that uId is a window handle, and TTF_SUBCLASS lets the tip control watch the
  // box's mouse messages by itself. The empty text shows no tip until ShowDriveTip puts one in.
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(::GetDlgItem(hwnd_, kDriveBox));
  tool.lpszText = const_cast<wchar_t*>(L"");
  ::SendMessageW(static_cast<HWND>(tips_), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  ::SendMessageW(static_cast<HWND>(tips_), TTM_SETMAXTIPWIDTH, 0, 600);
}

// Lays the button over the right end of the status bar. The bar's rectangle comes in screen
// coordinates and is mapped to the client area first. With the bar's right edge at 640 the button
// starts at 640 - 76 - 2 = 562 and ends at 638, two pixels short of the edge.
void MainWindow::PlaceOpenFolderButton() {
  RECT bar{};
  ::GetWindowRect(::GetDlgItem(hwnd_, kStatusBar), &bar);
  ::MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&bar), 2);
  ::SetWindowPos(::GetDlgItem(hwnd_, kOpenFolderButton), HWND_TOP, bar.right - kOpenFolderWidth - 2,
                 bar.top + 2, kOpenFolderWidth, bar.bottom - bar.top - 3, SWP_NOACTIVATE);
}

// Must run whenever the chosen line may have changed, since the tip keeps a text of its own. The
// tool is found by the pair of window and uId, which therefore has to match the pair registered in
// BuildControls.
void MainWindow::ShowDriveTip() {
  HWND box = ::GetDlgItem(hwnd_, kDriveBox);
  const std::wstring text = Wide(DriveBoxTip());
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(box);
  tool.lpszText = const_cast<wchar_t*>(text.c_str());
  ::SendMessageW(static_cast<HWND>(tips_), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Takes the text from the list's entry, which is whole even where the narrow box cuts it off. With
// nothing selected the result is empty, and so is the tip.
std::string MainWindow::DriveBoxTip() {
  HWND box = ::GetDlgItem(hwnd_, kDriveBox);
  const auto index = ::SendMessageW(box, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return {};
  const auto length = ::SendMessageW(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  ::SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.data()));
  // Drops the place that was added for the terminating zero.
  text.resize(static_cast<std::size_t>(length));
  return Utf8OfWide(text);
}

// Reads back what the tip control holds, whereas DriveBoxTip works the text out from the box. The
// buffer takes up to 1023 characters and the zero.
std::string MainWindow::DriveBoxTipShown() {
  wchar_t text[1024] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(::GetDlgItem(hwnd_, kDriveBox));
  tool.lpszText = text;
  ::SendMessageW(static_cast<HWND>(tips_), TTM_GETTEXTW, std::size(text),
                 reinterpret_cast<LPARAM>(&tool));
  return Utf8OfWide(text);
}

// Finds a control by its layout name. The status bar and the open-folder button are not looked for
// in the table, so they are compared separately; an unknown name gives null.
Hwnd MainWindow::Control(const std::string& name) const {
  const auto controls = layout::Controls();
  for (std::size_t index = 0; index < controls.size(); ++index) {
    if (name == controls[index].name) return ::GetDlgItem(hwnd_, IdAt(index));
  }
  if (name == layout::kStatusBar) return ::GetDlgItem(hwnd_, kStatusBar);
  if (name == layout::kOpenFolderButton) return ::GetDlgItem(hwnd_, kOpenFolderButton);
  return nullptr;
}

void MainWindow::Show() {
  ::ShowWindow(hwnd_, SW_SHOW);
  ::UpdateWindow(hwnd_);
}

// Goes through WM_CLOSE, so the controller is asked just as when the user closes the window and
// may keep it open. The message is sent, not posted: it has been handled when this returns.
void MainWindow::Close() {
  if (hwnd_ != nullptr) ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

// Handles one message taken from the queue. Accelerators are tried first; a key that matches has
// already been delivered as WM_COMMAND and must not be dispatched as well, or it would also reach
// the focused control. Without a window, or with one whose object is gone, the message is just
// translated and dispatched.
bool MainWindow::Dispatch(void* message, Hwnd window) {
  auto* msg = static_cast<MSG*>(message);
  if (window != nullptr) {
    if (MainWindow* self = WindowOf(window)) {
      if (self->accelerators_ != nullptr &&
          ::TranslateAcceleratorW(window, static_cast<HACCEL>(self->accelerators_), msg)) {
        return true;
      }
    }
  }
  ::TranslateMessage(msg);
  ::DispatchMessageW(msg);
  return true;
}

// Returns directly for messages that are dealt with here and breaks out to the system's default
// handling for the rest. Messages arrive while CreateWindowExW is still running, before hwnd_ has
// its value, so the switch uses the handle that came with the message.
long long MainWindow::Handle(Hwnd hwnd, unsigned message, unsigned long long wParam,
                             long long lParam) {
  switch (message) {
    case WM_COMMAND:
      // Controls, menu items and accelerators all arrive here, with the id in the low word and the
      // notification code in the high word.
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY:
      return OnNotify(reinterpret_cast<void*>(lParam));
    case WM_TIMER:
      if (wParam == kProgressTimer) controller_.OnTimerTick();
      return 0;
    // Read-only edit controls ask for their colours with this message too, so the label is told
    // apart by its handle and the others get the default.
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == ::GetDlgItem(hwnd, kPercentLabel)) {
        // The percentage label shows the window's background through itself.
        ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    case WM_DRAWITEM:
      if (wParam == kHelpLabel) {
        DrawHelpText(reinterpret_cast<void*>(lParam));
        return TRUE;
      }
      break;
    case WM_SIZE:
      ::SendDlgItemMessageW(hwnd, kStatusBar, WM_SIZE, 0, 0);
      // The bar has to take its new size first, because the button is placed by the bar's
      // rectangle.
      PlaceOpenFolderButton();
      break;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<void*>(wParam));
      return 0;
    case WM_CLOSE:
      // The controller decides: when it answers false the window stays open, and a later WM_CLOSE
      // asks again.
      if (controller_.OnCloseRequested()) ::DestroyWindow(hwnd);
      return 0;
    case kCloseLater:
      ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_DESTROY:
      ::KillTimer(hwnd, kProgressTimer);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      // From here on Close, CloseLater and SetTimerInterval do nothing, and the destructor skips
      // DestroyWindow.
      hwnd_ = nullptr;
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// Receives clicks, menu choices and accelerators alike. For the controls the notification code is
// checked, because they report other events under the same id; for menu commands the code is
// ignored, so the context menu can pass 0.
void MainWindow::OnCommand(int id, int code) {
  switch (id) {
    case kDriveBox:
      if (code == CBN_SELCHANGE) {
        ShowDriveTip();
        // The tip follows the box in any case, but the controller hears of the change only outside
        // a quiet stretch.
        if (quiet_ == 0) controller_.OnDriveChanged();
      }
      break;
    case kOpenFolderButton:
      if (code == BN_CLICKED) controller_.OnOpenSavedFolder();
      break;
    case kScanButton:
      if (code == BN_CLICKED) controller_.OnScan();
      break;
    case kSaveButton:
      if (code == BN_CLICKED) controller_.OnSave();
      break;
    default:
      // Undoes CommandOf: command 1000 + n is the action numbered n. Ids outside the range, such
      // as those of the other controls, are left alone.
      if (id >= kCheckAll && id <= kFreeSpaceOnly) {
        const auto action = static_cast<layout::MenuAction>(id - kCommandBase);
        bool checked = false;
        if (IsCheckable(action)) {
          // The check mark is the window's to toggle; the controller takes the new state.
          checked = !MenuItemChecked(id);
          ::CheckMenuItem(static_cast<HMENU>(menuBar_), static_cast<UINT>(id),
                          MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
        }
        layout::RunMenuAction(controller_, action, checked);
      }
      break;
  }
}

// Answers the results tree's notifications: the info tip, a new selection and the right button.
// Those of other controls get 0, which leaves them to their default behaviour.
long long MainWindow::OnNotify(void* raw) {
  const auto* header = static_cast<const NMHDR*>(raw);
  if (header->idFrom != kResultsTree) return 0;
  if (header->code == TVN_GETINFOTIPW) {
    auto* tip = reinterpret_cast<NMTVGETINFOTIPW*>(const_cast<NMHDR*>(header));
    const auto found = resultTips_.find(tip->hItem);
    if (found != resultTips_.end() && tip->cchTextMax > 0) {
      // cchTextMax counts the terminating zero, so one character less is copied: with room for 80,
      // at most 79 of the text and then the zero.
      const std::wstring text = Wide(found->second).substr(0, tip->cchTextMax - 1);
      std::copy(text.begin(), text.end(), tip->pszText);
      tip->pszText[text.size()] = L'\0';
    }
    return 0;
  }
  if (header->code == TVN_SELCHANGEDW) {
    const auto* change = reinterpret_cast<const NMTREEVIEWW*>(header);
    // The tree losing its current item (a new scan empties it) is no choice of the user's:
    // the last preview stays until an entry is chosen.
    if (change->itemNew.hItem != nullptr && quiet_ == 0) controller_.OnResultChosen();
  } else if (header->code == NM_RCLICK) {
    // The right-button handler pops the menu up at the mouse and does nothing else.
    POINT at{};
    ::GetCursorPos(&at);
    // TPM_RETURNCMD makes the call return the chosen command instead of posting WM_COMMAND, so it
    // is passed to OnCommand by hand below. Zero means the menu was dismissed.
    const UINT command =
        ::TrackPopupMenu(static_cast<HMENU>(recoverMenu_), TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x,
                         at.y, 0, hwnd_, nullptr);
    if (command != 0) OnCommand(static_cast<int>(command), 0);
    // A result other than zero tells the tree to skip its own handling of the right click.
    return 1;
  }
  return 0;
}

// Collects the paths as UTF-8 before DragFinish frees the drop's memory, and only then calls the
// controller, once for the whole drop.
void MainWindow::OnDropFiles(void* drop) {
  const auto handle = static_cast<HDROP>(drop);
  std::vector<std::string> paths;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = ::DragQueryFileW(handle, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // Without a buffer the call returns the length, not counting the zero; the string gets one
    // place more for it and is cut back after the copy.
    const UINT length = ::DragQueryFileW(handle, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    ::DragQueryFileW(handle, i, path.data(), length + 1);
    path.resize(length);
    paths.push_back(Utf8OfWide(path));
  }
  ::DragFinish(handle);
  if (!paths.empty()) controller_.OnImagesDropped(paths);
}

// Paints the owner-drawn help label: background first, then the text line by line, each at its own
// height. The font that was selected before is put back at the end, as the device context belongs
// to the system.
void MainWindow::DrawHelpText(void* item) {
  const auto* draw = static_cast<const DRAWITEMSTRUCT*>(item);
  HDC dc = draw->hDC;
  ::FillRect(dc, &draw->rcItem, ::GetSysColorBrush(COLOR_BTNFACE));
  // The label's own font (宋体 at its size in the window data).
  HGDIOBJ old =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(draw->hwndItem, WM_GETFONT, 0, 0)));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
  const std::wstring text = TextOf(draw->hwndItem);
  std::vector<std::wstring> lines;
  // Splits at "\r\n". The rest after the last break is added as well, so even an empty text yields
  // one line and the division below never has zero as its divisor.
  for (std::size_t begin = 0;;) {
    const std::size_t end = text.find(L"\r\n", begin);
    lines.push_back(text.substr(begin, end == std::wstring::npos ? end : end - begin));
    if (end == std::wstring::npos) break;
    begin = end + 2;
  }
  // The face's own line height where all the lines fit (宋体's), else the label's height
  // shared out among them (a substitute face with taller lines).
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  const int height = draw->rcItem.bottom - draw->rcItem.top;
  // Five lines in a label 60 pixels high may take 60 / 5 = 12 each: a face 16 high is drawn at a
  // pitch of 12, one 11 high keeps its 11.
  const int pitch = std::min<int>(metrics.tmHeight, height / static_cast<int>(lines.size()));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    RECT line = draw->rcItem;
    // Only the top moves down; the rectangle still ends at the label's bottom, and DT_TOP puts the
    // line at its upper edge.
    line.top += static_cast<int>(i) * pitch;
    ::DrawTextW(dc, lines[i].c_str(), static_cast<int>(lines[i].size()), &line,
                DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  }
  ::SelectObject(dc, old);
}

// --- carve::WindowPort ------------------------------------------------------------------

std::string MainWindow::ScanButtonCaption() {
  // The button itself holds the caption; no copy is kept beside it that could fall out of step.
  return Utf8OfWide(TextOf(::GetDlgItem(hwnd_, kScanButton)));
}

void MainWindow::SetScanButtonCaption(std::string_view caption) {
  ::SetDlgItemTextW(hwnd_, kScanButton, Wide(caption).c_str());
}

void MainWindow::SetDriveBoxEnabled(bool enabled) {
  ::EnableWindow(::GetDlgItem(hwnd_, kDriveBox), enabled ? TRUE : FALSE);
}

void MainWindow::SetProgressPosition(int position) {
  ::SendDlgItemMessageW(hwnd_, kProgressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void MainWindow::SetPercentLabel(std::string_view text) {
  HWND label = ::GetDlgItem(hwnd_, kPercentLabel);
  ::SetWindowTextW(label, Wide(text).c_str());
  // A transparent label leaves its old text behind unless the window under it repaints.
  RECT area{};
  ::GetWindowRect(label, &area);
  ::MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&area), 2);
  ::InvalidateRect(hwnd_, &area, TRUE);
}

// Zero or less stops the timer. Setting it again under the same id replaces the interval and adds
// no second timer. Once the controller is closing no timer is started, though one can still be
// stopped.
void MainWindow::SetTimerInterval(int milliseconds) {
  if (hwnd_ == nullptr) return;
  if (milliseconds <= 0) {
    ::KillTimer(hwnd_, kProgressTimer);
    timerRunning_ = false;
  } else if (!controller_.closing()) {
    ::SetTimer(hwnd_, kProgressTimer, static_cast<UINT>(milliseconds), nullptr);
    timerRunning_ = true;
  }
}

// Gives the tree item for a result's index, or null when the index is out of range; the callers
// then do nothing or return an empty answer. The index is the order of appending, so results_ must
// grow and empty together with the tree.
void* MainWindow::ResultItem(int index) {
  if (index < 0 || index >= static_cast<int>(results_.size())) return nullptr;
  return results_[static_cast<std::size_t>(index)];
}

void MainWindow::ResultsClear() {
  // Emptying the list is not the user choosing another entry: no preview runs for it.
  ++quiet_;
  ::SendDlgItemMessageW(hwnd_, kResultsTree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  --quiet_;
  // The item handles mean nothing once the items are deleted, so the list and the tips that use
  // them as keys are emptied too. A tip left behind could show up on a new item that gets the same
  // handle.
  results_.clear();
  resultTips_.clear();
}

void MainWindow::ResultsMarkDeep(int index, std::string_view health) {
  void* item = ResultItem(index);
  if (item == nullptr) return;
  // Bold sets the entry apart; its text stays the name it is saved under.
  SetResultState(item, TVIS_BOLD, TVIS_BOLD);
  // Replaces any tip the entry had, while ResultsMarkFile adds to it. Marking the file first would
  // lose its text.
  resultTips_[item] = std::string(health);
}

// An index out of range looks up a null item. The marking methods return before storing anything
// under null, so the answer is empty.
std::string MainWindow::ResultTip(int index) {
  const auto found = resultTips_.find(ResultItem(index));
  return found == resultTips_.end() ? std::string() : found->second;
}

// The menu's check mark is read each time; OnCommand toggles it before it runs the action.
bool MainWindow::DeepRecoveryChecked() { return MenuItemChecked(kDeepRecovery); }

bool MainWindow::MenuItemChecked(int command) {
  // By command, the menu bar finds the item in whichever menu holds it.
  const UINT state =
      ::GetMenuState(static_cast<HMENU>(menuBar_), static_cast<UINT>(command), MF_BYCOMMAND);
  // An unknown command gives -1, which has all bits set and would pass for checked, so it is ruled
  // out first.
  return state != static_cast<UINT>(-1) && (state & MF_CHECKED) != 0;
}

void MainWindow::ResultsMarkFile(int index, std::string_view text) {
  void* item = ResultItem(index);
  if (item == nullptr) return;
  // A tree view has no second column: the file is in the entry's tip, after a deep health.
  std::string& tip = resultTips_[item];
  // Joins with a line break only if there is a tip already: "A" and then "B" gives "A\nB", while
  // "B" alone stays "B".
  tip += (tip.empty() ? "" : "\n") + std::string(text);
}

// The greyed state is also the record of it: ResultSetAside reads the same TVIS_CUT bit back from
// the tree, and no list of such entries is kept.
void MainWindow::ResultsSetAside(int index) {
  void* item = ResultItem(index);
  if (item == nullptr) return;
  // A tree view cannot hide an item and keep its place: unchecked and drawn greyed.
  SetResultChecked(index, false);
  SetResultState(item, TVIS_CUT, TVIS_CUT);
}

bool MainWindow::ResultSetAside(int index) {
  void* item = ResultItem(index);
  if (item == nullptr) return false;
  TVITEMW query{};
  // The mask names the fields wanted and stateMask the bits; the answer is then tested for the cut
  // bit alone.
  query.mask = TVIF_STATE | TVIF_HANDLE;
  query.hItem = static_cast<HTREEITEM>(item);
  query.stateMask = TVIS_CUT;
  ::SendDlgItemMessageW(hwnd_, kResultsTree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
  return (query.state & TVIS_CUT) != 0;
}

// Adds the entry as the last item of the tree and its handle as the last in results_, which keeps
// index and position equal.
void MainWindow::ResultsAppend(std::string_view text) {
  // Kept in a variable because the insert structure wants a writable pointer that stays good until
  // the message returns.
  std::wstring wide = Wide(text);
  TVINSERTSTRUCTW insert{};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_STATE;
  insert.item.pszText = wide.data();
  insert.item.stateMask = TVIS_STATEIMAGEMASK;
  insert.item.state = INDEXTOSTATEIMAGEMASK(1);  // unchecked
  auto item = reinterpret_cast<HTREEITEM>(::SendDlgItemMessageW(
      hwnd_, kResultsTree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
  results_.push_back(item);
}

// Entries that were set aside still count, as they keep their place in the list.
int MainWindow::ResultsCount() { return static_cast<int>(results_.size()); }

// Reads the text back from the tree, at most 1023 characters of it.
std::string MainWindow::ResultsText(int index) {
  void* item = ResultItem(index);
  if (item == nullptr) return {};
  wchar_t text[1024] = {};
  TVITEMW query{};
  query.mask = TVIF_TEXT;
  query.hItem = static_cast<HTREEITEM>(item);
  query.pszText = text;
  query.cchTextMax = static_cast<int>(std::size(text));
  ::SendDlgItemMessageW(hwnd_, kResultsTree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
  return Utf8OfWide(text);
}

bool MainWindow::ResultsChecked(int index) {
  void* item = ResultItem(index);
  if (item == nullptr) return false;
  const auto state = static_cast<UINT>(::SendDlgItemMessageW(
      hwnd_, kResultsTree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_STATEIMAGEMASK));
  // The check box is a state image whose number sits in bits 12 to 15: 0x2000 >> 12 = 2 is
  // checked, 0x1000 >> 12 = 1 is unchecked.
  return (state >> 12) == 2;
}

void MainWindow::SetResultChecked(int index, bool checked) {
  void* item = ResultItem(index);
  if (item == nullptr) return;
  SetResultState(item, TVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1));
}

// Changes just the bits named in the mask, so bold, greyed and checked can be set separately on
// one entry without undoing each other.
void MainWindow::SetResultState(void* item, unsigned mask, unsigned state) {
  TVITEMW change{};
  change.mask = TVIF_STATE;
  change.hItem = static_cast<HTREEITEM>(item);
  change.stateMask = mask;
  change.state = state;
  ::SendDlgItemMessageW(hwnd_, kResultsTree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&change));
}

void MainWindow::ResultsSetAllChecked(bool checked) {
  for (int i = 0; i < ResultsCount(); ++i) SetResultChecked(i, checked);
}

// Translates the tree's selected item back into its index by searching results_; -1 when nothing
// is selected or the item is not in the list.
int MainWindow::ResultsCurrent() {
  const auto current = reinterpret_cast<void*>(
      ::SendDlgItemMessageW(hwnd_, kResultsTree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (current == nullptr) return -1;
  const auto found = std::find(results_.begin(), results_.end(), current);
  return found == results_.end() ? -1 : static_cast<int>(found - results_.begin());
}

// The tree reports this selection like a click, so OnNotify passes it to the controller unless a
// quiet stretch is on. An index out of range changes nothing.
void MainWindow::ChooseResult(int index) {
  if (void* item = ResultItem(index)) {
    ::SendDlgItemMessageW(hwnd_, kResultsTree, TVM_SELECTITEM, TVGN_CARET,
                          reinterpret_cast<LPARAM>(item));
  }
}

void MainWindow::SectorStoreClear() { ::SetDlgItemTextW(hwnd_, kSectorStore, L""); }

void MainWindow::SectorStoreAppend(std::string_view text) {
  HWND store = ::GetDlgItem(hwnd_, kSectorStore);
  // Start and end of the selection are set to the text's length, which leaves an empty selection
  // at the end; EM_REPLACESEL then inserts there instead of replacing anything.
  const int end = ::GetWindowTextLengthW(store);
  ::SendMessageW(store, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  const std::wstring lines = WithCrLf(Wide(text));
  ::SendMessageW(store, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(lines.c_str()));
}

// Fetches one stored line by its number, counted from 0; a number outside the text gives an empty
// string.
std::string MainWindow::SectorStoreLine(int line) {
  HWND store = ::GetDlgItem(hwnd_, kSectorStore);
  const auto lines = static_cast<int>(::SendMessageW(store, EM_GETLINECOUNT, 0, 0));
  if (line < 0 || line >= lines) return {};
  // EM_LINELENGTH expects the index of a character, not a line number, so the line's first
  // character is looked up first.
  const auto start = ::SendMessageW(store, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
  if (start < 0) return {};
  const auto length = ::SendMessageW(store, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
  // EM_GETLINE takes the buffer's size in its first word.
  std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 1)) + 1, L'\0');
  // A line of 10 characters gets a buffer of 11, an empty one a buffer of 2, so there is always a
  // first word to hold the size. The control adds no terminating zero; the count it returns sets
  // the final length.
  text[0] = static_cast<wchar_t>(text.size());
  const auto got = ::SendMessageW(store, EM_GETLINE, static_cast<WPARAM>(line),
                                  reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(got, 0)));
  return Utf8OfWide(text);
}

void MainWindow::PreviewClear() {
  ::SendDlgItemMessageW(hwnd_, kPreviewTree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
}

void MainWindow::PreviewAppend(core::ByteView name, bool utf8) {
  // The member's name comes as raw bytes; the flag goes along with them to the conversion, and the
  // resulting text is widened for the tree.
  std::wstring wide = Wide(convert::MemberNameText(name, utf8));
  TVINSERTSTRUCTW insert{};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = wide.data();
  ::SendDlgItemMessageW(hwnd_, kPreviewTree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert));
}

// Walks the tree from its first item from sibling to sibling, so the texts come in the order they
// were appended.
std::vector<std::string> MainWindow::PreviewTexts() {
  std::vector<std::string> texts;
  HWND tree = ::GetDlgItem(hwnd_, kPreviewTree);
  auto item = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  while (item != nullptr) {
    wchar_t text[1024] = {};
    TVITEMW query{};
    query.mask = TVIF_TEXT;
    query.hItem = item;
    query.pszText = text;
    query.cchTextMax = static_cast<int>(std::size(text));
    ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
    texts.push_back(Utf8OfWide(text));
    item = reinterpret_cast<HTREEITEM>(
        ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
  }
  return texts;
}

void MainWindow::SetDestination(const std::string& directory) {
  ::SetDlgItemTextW(hwnd_, kDestinationBox, Wide(directory).c_str());
}

// The edit box is where the folder is kept: what SetDestination wrote is read back from here.
std::string MainWindow::Destination() {
  return Utf8OfWide(TextOf(::GetDlgItem(hwnd_, kDestinationBox)));
}

// Empties the thread's message queue so that the window stays alive during long work. Handlers run
// inside this call, so a click, a timer tick or a close can take effect before it returns, and the
// caller must allow for that.
void MainWindow::ProcessEvents() {
  MSG message{};
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Not ours to take: the loop that waits for it sees it again.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    // hwnd_ is read afresh for each message: if one of them destroys the window it is null from
    // then on, and the rest are dispatched without accelerators.
    Dispatch(&message, hwnd_);
  }
}

// --- WindowView ------------------------------------------------------------------------

void MainWindow::DriveBoxSetItems(const std::vector<std::string>& texts, int current) {
  HWND box = ::GetDlgItem(hwnd_, kDriveBox);
  ::SendMessageW(box, CB_RESETCONTENT, 0, 0);
  for (const std::string& text : texts) {
    ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text).c_str()));
  }
  ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(current), 0);
  // The box is narrow; its list opens wide enough for the paths.
  ::SendMessageW(box, CB_SETDROPPEDWIDTH, 420, 0);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so OnCommand does not refresh the tip and it has to be
  // done here.
  ShowDriveTip();
}

void MainWindow::DriveBoxAppendItem(const std::string& text) {
  ::SendDlgItemMessageW(hwnd_, kDriveBox, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(Wide(text).c_str()));
  ShowDriveTip();
}

void MainWindow::DriveBoxSelect(int index) {
  // CB_SETCURSEL reports no change of selection.
  ::SendDlgItemMessageW(hwnd_, kDriveBox, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  ShowDriveTip();
}

int MainWindow::DriveBoxCurrent() {
  const auto index = ::SendDlgItemMessageW(hwnd_, kDriveBox, CB_GETCURSEL, 0, 0);
  // Callers get -1 for an empty selection, whatever value CB_ERR has.
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

bool MainWindow::DriveBoxEnabled() { return ::IsWindowEnabled(::GetDlgItem(hwnd_, kDriveBox)); }

void MainWindow::SetStatusText(std::string_view text) {
  ::SendDlgItemMessageW(hwnd_, kStatusBar, SB_SETTEXTW, 0,
                        reinterpret_cast<LPARAM>(Wide(text).c_str()));
}

void MainWindow::ShowOpenFolderButton(bool shown) {
  HWND button = ::GetDlgItem(hwnd_, kOpenFolderButton);
  // Placed by the status bar's present rectangle before it appears; SW_SHOWNA then shows it
  // without activating it.
  if (shown) PlaceOpenFolderButton();
  ::ShowWindow(button, shown ? SW_SHOWNA : SW_HIDE);
}

void MainWindow::HideWindow() { ::ShowWindow(hwnd_, SW_HIDE); }

void MainWindow::CloseLater() {
  // Posted, not sent: the call returns at once, and Handle turns the message into WM_CLOSE when
  // the queue is next read.
  if (hwnd_ != nullptr) ::PostMessageW(hwnd_, kCloseLater, 0, 0);
}

}  // namespace rozodo::shell::win32
