// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on
#include "shell/win32/main_window.h"

#include <algorithm>

#include "convert/code_page.h"
#include "convert/wide_text.h"
#include "core/constants.h"
#include "shell/deep_health_text.h"
#include "shell/help_text.h"
#include "shell/window_texts.h"

namespace rozodo::shell::win32 {

namespace {

using convert::Utf8OfWide;
using convert::WideOfUtf8;

constexpr wchar_t kClassName[] = L"RozodoMainWindow";
// The client area and the places of the controls in it, in pixels.
constexpr int kClientWidth = 634;
constexpr int kClientHeight = 455;
constexpr int kWindowLeft = 50;
constexpr int kWindowTop = 50;
constexpr UINT_PTR kProgressTimer = 1;
// Posted to itself: close once the handler that asked for it has returned.
constexpr UINT kCloseLater = WM_APP + 1;

struct Place {
  const char* name;  // the control's name ("按钮1"), as tests and tools look it up
  int id;
  int left, top, width, height;
};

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

constexpr Place kPlaces[] = {
    {"驱动器框1", kDriveBox, 5, 8, 139, 22},
    {"按钮1", kScanButton, 156, 8, 56, 24},
    {"按钮3", kSaveButton, 214, 8, 56, 24},
    {"进度条1", kProgressBar, 288, 8, 288, 22},
    {"透明标签1", kPercentLabel, 586, 8, 43, 22},
    {"树型框1", kResultsTree, 5, 40, 227, 390},
    {"树型框2", kPreviewTree, 248, 43, 376, 182},
    {"标签1", kHelpLabel, 248, 232, 376, 168},
    {"代码编辑框1", kSectorStore, 567, 115, 56, 272},
    // Below the client area's bottom edge: out of sight at the window's size, as the window
    // data places it; the user reaches it only through its directory dialog.
    {"目录编辑框1", kDestinationBox, 288, 472, 72, 24},
};

std::wstring Wide(std::string_view text) { return WideOfUtf8(text); }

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
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out.push_back(L'\r');
    out.push_back(text[i]);
  }
  return out;
}

MainWindow* WindowOf(HWND hwnd) {
  return reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (MainWindow* window = WindowOf(hwnd)) return window->Handle(hwnd, message, wParam, lParam);
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterWindowClass() {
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
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    return ::RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
}

HFONT SongTypeface(int pixelHeight) {
  // 宋体 (SimSun); where it is missing the system substitutes a CJK face of its own.
  return ::CreateFontW(-pixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"宋体");
}

}  // namespace

struct MainWindow::Fonts {
  HFONT song14 = SongTypeface(14);
  HFONT song16 = SongTypeface(16);
  HFONT help = SongTypeface(12);
  ~Fonts() {
    ::DeleteObject(song14);
    ::DeleteObject(song16);
    ::DeleteObject(help);
  }
};

MainWindow::MainWindow(core::ScanState& state, disk::TableDevice& device, WindowServices& services)
    : services_(services), controller_(state, device, *this), fonts_(new Fonts) {
  RegisterWindowClass();
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  BuildMenus();
  // The outer size that gives the client area its size below the menu bar; the border is
  // fixed (no sizing frame).
  RECT outer{0, 0, kClientWidth, kClientHeight};
  ::AdjustWindowRectEx(&outer, style, TRUE, 0);
  hwnd_ = ::CreateWindowExW(0, kClassName, Wide(WindowCaption()).c_str(), style, kWindowLeft,
                            kWindowTop, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                            static_cast<HMENU>(menuBar_), ::GetModuleHandleW(nullptr), this);
  BuildControls();
  ::DragAcceptFiles(hwnd_, TRUE);  // a disk image dropped on the window is attached
  ++quiet_;
  controller_.Start();
  --quiet_;
  SetTimerInterval(core::kProgressTimerMs);
}

MainWindow::~MainWindow() {
  if (hwnd_ != nullptr) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
  if (accelerators_ != nullptr) ::DestroyAcceleratorTable(static_cast<HACCEL>(accelerators_));
  delete fonts_;
}

void MainWindow::BuildMenus() {
  auto* bar = ::CreateMenu();
  auto* recover = ::CreatePopupMenu();
  ::AppendMenuW(recover, MF_STRING, kCheckAll, L"全选\tCtrl+A");
  ::AppendMenuW(recover, MF_STRING, kUncheckAll, L"反选\tCtrl+U");
  ::AppendMenuW(recover, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(recover, MF_STRING, kSaveFiles, L"保存文件");
  ::AppendMenuW(recover, MF_STRING, kExit, L"退出\tCtrl+Q");
  ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(recover), L"恢复");
  auto* tools = ::CreatePopupMenu();
  ::AppendMenuW(tools, MF_STRING, kOpenImage, L"打开磁盘映像…");
  ::AppendMenuW(tools, MF_STRING | MF_UNCHECKED, kDeepRecovery,
                Wide(kDeepRecoveryMenuText).c_str());
  ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), L"工具");
  auto* about = ::CreatePopupMenu();
  ::AppendMenuW(about, MF_STRING, kAbout, L"关于 Rozodo…");
  ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(about), L"关于");
  menuBar_ = bar;
  recoverMenu_ = recover;
  ACCEL keys[] = {
      {FCONTROL | FVIRTKEY, 'A', kCheckAll},
      {FCONTROL | FVIRTKEY, 'U', kUncheckAll},
      {FCONTROL | FVIRTKEY, 'Q', kExit},
  };
  accelerators_ = ::CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
}

void MainWindow::BuildControls() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  const auto guiFont = reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT));
  for (const Place& place : kPlaces) {
    const wchar_t* kind = WC_STATICW;
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    int height = place.height;
    std::wstring text;
    switch (place.id) {
      case kDriveBox:
        kind = WC_COMBOBOXW;
        style |= CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
        height = 300;  // the dropped list; the box itself takes the height of its font
        break;
      case kScanButton:
      case kSaveButton:
        kind = WC_BUTTONW;
        style |= BS_PUSHBUTTON | WS_TABSTOP;
        text = place.id == kScanButton ? L"扫描" : L"保存";
        break;
      case kProgressBar:
        kind = PROGRESS_CLASSW;
        break;
      case kPercentLabel:
        style |= SS_LEFT | SS_CENTERIMAGE;
        break;
      case kResultsTree:
        kind = WC_TREEVIEWW;
        // Info tips: a deep-pass entry shows its health when the pointer rests on it.
        style |= TVS_SHOWSELALWAYS | TVS_CHECKBOXES | TVS_INFOTIP | WS_TABSTOP;
        exStyle = WS_EX_CLIENTEDGE;
        break;
      case kPreviewTree:
        kind = WC_TREEVIEWW;
        style |= TVS_SHOWSELALWAYS | WS_TABSTOP;
        exStyle = WS_EX_CLIENTEDGE;
        break;
      case kHelpLabel:
        // Drawn by the window (DrawHelpText), so the lines keep a pitch that fits them all.
        style |= SS_OWNERDRAW;
        text = Wide(HelpText());
        break;
      case kSectorStore:
        kind = WC_EDITW;
        // Hidden; no wrapping, so every stored line stays one line of the control.
        style = WS_CHILD | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL;
        break;
      case kDestinationBox:
        kind = WC_EDITW;
        // Out of sight and out of the tab order; read-only, so no typing changes the folder.
        style |= ES_AUTOHSCROLL | ES_READONLY;
        exStyle = WS_EX_CLIENTEDGE;
        break;
      default:
        break;
    }
    HWND control = ::CreateWindowExW(
        exStyle, kind, text.c_str(), style, place.left, place.top, place.width, height, hwnd_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)), instance, nullptr);
    ::SendMessageW(control, WM_SETFONT, guiFont, FALSE);
  }
  for (int id : {kDriveBox, kResultsTree, kPercentLabel}) {
    ::SendDlgItemMessageW(hwnd_, id, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_->song14), FALSE);
  }
  ::SendDlgItemMessageW(hwnd_, kPreviewTree, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_->song16),
                        FALSE);
  ::SendDlgItemMessageW(hwnd_, kHelpLabel, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_->help),
                        FALSE);
  ::SendDlgItemMessageW(hwnd_, kProgressBar, PBM_SETRANGE32, 0, 100);
  ::SendDlgItemMessageW(hwnd_, kSectorStore, EM_SETLIMITTEXT, 0, 0);  // as much as memory holds
  // The prompt, where the edit control can show one (version 6 of the common controls).
  const std::wstring prompt = Wide(DestinationPrompt());
  ::SendDlgItemMessageW(hwnd_, kDestinationBox, EM_SETCUEBANNER, TRUE,
                        reinterpret_cast<LPARAM>(prompt.c_str()));
  HWND status = ::CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                  hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBar)),
                                  instance, nullptr);
  ::SendMessageW(status, WM_SETFONT, guiFont, FALSE);
  // After a save: opens the folder the files went to. A sibling over the status bar's right end
  // (a child of the bar would send its clicks to the bar).
  HWND openFolder = ::CreateWindowExW(
      0, WC_BUTTONW, L"打开文件夹", WS_CHILD | BS_PUSHBUTTON | WS_CLIPSIBLINGS, 0, 0, 0, 0, hwnd_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kOpenFolderButton)), instance, nullptr);
  ::SendMessageW(openFolder, WM_SETFONT, guiFont, FALSE);
  PlaceOpenFolderButton();

  // Tips: the drive box is too narrow for a device's size, so its tip shows the whole line.
  // (The preview tree shows a long member name cut off at its edge in a tip of its own.)
  tips_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_,
                            nullptr, instance, nullptr);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(::GetDlgItem(hwnd_, kDriveBox));
  tool.lpszText = const_cast<wchar_t*>(L"");
  ::SendMessageW(static_cast<HWND>(tips_), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  ::SendMessageW(static_cast<HWND>(tips_), TTM_SETMAXTIPWIDTH, 0, 600);
}

void MainWindow::PlaceOpenFolderButton() {
  RECT bar{};
  ::GetWindowRect(::GetDlgItem(hwnd_, kStatusBar), &bar);
  ::MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&bar), 2);
  ::SetWindowPos(::GetDlgItem(hwnd_, kOpenFolderButton), HWND_TOP, bar.right - kOpenFolderWidth - 2,
                 bar.top + 2, kOpenFolderWidth, bar.bottom - bar.top - 3, SWP_NOACTIVATE);
}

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

std::string MainWindow::DriveBoxTip() {
  HWND box = ::GetDlgItem(hwnd_, kDriveBox);
  const auto index = ::SendMessageW(box, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return {};
  const auto length = ::SendMessageW(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  ::SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return Utf8OfWide(text);
}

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

Hwnd MainWindow::Control(const std::string& name) const {
  for (const Place& place : kPlaces) {
    if (name == place.name) return ::GetDlgItem(hwnd_, place.id);
  }
  if (name == "状态条1") return ::GetDlgItem(hwnd_, kStatusBar);
  if (name == "OpenFolderButton") return ::GetDlgItem(hwnd_, kOpenFolderButton);
  return nullptr;
}

void MainWindow::Show() {
  ::ShowWindow(hwnd_, SW_SHOW);
  ::UpdateWindow(hwnd_);
}

void MainWindow::Close() {
  if (hwnd_ != nullptr) ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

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

long long MainWindow::Handle(Hwnd hwnd, unsigned message, unsigned long long wParam,
                             long long lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY:
      return OnNotify(reinterpret_cast<void*>(lParam));
    case WM_TIMER:
      if (wParam == kProgressTimer) controller_.OnTimerTick();
      return 0;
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
      PlaceOpenFolderButton();
      break;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<void*>(wParam));
      return 0;
    case WM_CLOSE:
      if (controller_.OnCloseRequested()) ::DestroyWindow(hwnd);
      return 0;
    case kCloseLater:
      ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_DESTROY:
      ::KillTimer(hwnd, kProgressTimer);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void MainWindow::OnCommand(int id, int code) {
  switch (id) {
    case kDriveBox:
      if (code == CBN_SELCHANGE) {
        ShowDriveTip();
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
    case kCheckAll:
      controller_.OnSetAllChecked(true);
      break;
    case kUncheckAll:
      controller_.OnSetAllChecked(false);
      break;
    case kSaveFiles:
      controller_.OnSave();
      break;
    case kExit:
      controller_.ConfirmExit();
      break;
    case kOpenImage:
      controller_.OnOpenImage();
      break;
    case kDeepRecovery: {
      const bool checked = !DeepRecoveryChecked();
      ::CheckMenuItem(::GetSubMenu(static_cast<HMENU>(menuBar_), 1), kDeepRecovery,
                      MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
      controller_.OnDeepRecoveryToggled(checked);
      break;
    }
    case kAbout:
      controller_.OnAbout();
      break;
    default:
      break;
  }
}

long long MainWindow::OnNotify(void* raw) {
  const auto* header = static_cast<const NMHDR*>(raw);
  if (header->idFrom != kResultsTree) return 0;
  if (header->code == TVN_GETINFOTIPW) {
    auto* tip = reinterpret_cast<NMTVGETINFOTIPW*>(const_cast<NMHDR*>(header));
    const auto found = deepHealth_.find(tip->hItem);
    if (found != deepHealth_.end() && tip->cchTextMax > 0) {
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
    const UINT command =
        ::TrackPopupMenu(static_cast<HMENU>(recoverMenu_), TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x,
                         at.y, 0, hwnd_, nullptr);
    if (command != 0) OnCommand(static_cast<int>(command), 0);
    return 1;
  }
  return 0;
}

void MainWindow::OnDropFiles(void* drop) {
  const auto handle = static_cast<HDROP>(drop);
  std::vector<std::string> paths;
  const UINT count = ::DragQueryFileW(handle, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = ::DragQueryFileW(handle, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    ::DragQueryFileW(handle, i, path.data(), length + 1);
    path.resize(length);
    paths.push_back(Utf8OfWide(path));
  }
  ::DragFinish(handle);
  if (!paths.empty()) controller_.OnImagesDropped(paths);
}

void MainWindow::DrawHelpText(void* item) {
  const auto* draw = static_cast<const DRAWITEMSTRUCT*>(item);
  HDC dc = draw->hDC;
  ::FillRect(dc, &draw->rcItem, ::GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ old = ::SelectObject(dc, fonts_->help);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
  const std::wstring text = TextOf(draw->hwndItem);
  std::vector<std::wstring> lines;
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
  const int pitch = std::min<int>(metrics.tmHeight, height / static_cast<int>(lines.size()));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    RECT line = draw->rcItem;
    line.top += static_cast<int>(i) * pitch;
    ::DrawTextW(dc, lines[i].c_str(), static_cast<int>(lines[i].size()), &line,
                DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  }
  ::SelectObject(dc, old);
}

// --- carve::WindowPort ------------------------------------------------------------------

std::string MainWindow::ScanButtonCaption() {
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

void* MainWindow::ResultItem(int index) {
  if (index < 0 || index >= static_cast<int>(results_.size())) return nullptr;
  return results_[static_cast<std::size_t>(index)];
}

void MainWindow::ResultsClear() {
  // Emptying the list is not the user choosing another entry: no preview runs for it.
  ++quiet_;
  ::SendDlgItemMessageW(hwnd_, kResultsTree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  --quiet_;
  results_.clear();
  deepHealth_.clear();
}

void MainWindow::ResultsMarkDeep(int index, std::string_view health) {
  void* item = ResultItem(index);
  if (item == nullptr) return;
  // Bold sets the entry apart; its text stays the name it is saved under.
  SetResultState(item, TVIS_BOLD, TVIS_BOLD);
  deepHealth_[item] = std::string(health);
}

std::string MainWindow::ResultTip(int index) {
  const auto found = deepHealth_.find(ResultItem(index));
  return found == deepHealth_.end() ? std::string() : found->second;
}

bool MainWindow::DeepRecoveryChecked() {
  return (::GetMenuState(::GetSubMenu(static_cast<HMENU>(menuBar_), 1), kDeepRecovery,
                         MF_BYCOMMAND) &
          MF_CHECKED) != 0;
}

void MainWindow::ResultsAppend(std::string_view text) {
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

int MainWindow::ResultsCount() { return static_cast<int>(results_.size()); }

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
  return (state >> 12) == 2;
}

void MainWindow::SetResultChecked(int index, bool checked) {
  void* item = ResultItem(index);
  if (item == nullptr) return;
  SetResultState(item, TVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1));
}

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

int MainWindow::ResultsCurrent() {
  const auto current = reinterpret_cast<void*>(
      ::SendDlgItemMessageW(hwnd_, kResultsTree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (current == nullptr) return -1;
  const auto found = std::find(results_.begin(), results_.end(), current);
  return found == results_.end() ? -1 : static_cast<int>(found - results_.begin());
}

void MainWindow::ChooseResult(int index) {
  if (void* item = ResultItem(index)) {
    ::SendDlgItemMessageW(hwnd_, kResultsTree, TVM_SELECTITEM, TVGN_CARET,
                          reinterpret_cast<LPARAM>(item));
  }
}

void MainWindow::SectorStoreClear() { ::SetDlgItemTextW(hwnd_, kSectorStore, L""); }

void MainWindow::SectorStoreAppend(std::string_view text) {
  HWND store = ::GetDlgItem(hwnd_, kSectorStore);
  const int end = ::GetWindowTextLengthW(store);
  ::SendMessageW(store, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  const std::wstring lines = WithCrLf(Wide(text));
  ::SendMessageW(store, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(lines.c_str()));
}

std::string MainWindow::SectorStoreLine(int line) {
  HWND store = ::GetDlgItem(hwnd_, kSectorStore);
  const auto lines = static_cast<int>(::SendMessageW(store, EM_GETLINECOUNT, 0, 0));
  if (line < 0 || line >= lines) return {};
  const auto start = ::SendMessageW(store, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
  if (start < 0) return {};
  const auto length = ::SendMessageW(store, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
  // EM_GETLINE takes the buffer's size in its first word.
  std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 1)) + 1, L'\0');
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
  std::wstring wide = Wide(convert::MemberNameText(name, utf8));
  TVINSERTSTRUCTW insert{};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = wide.data();
  ::SendDlgItemMessageW(hwnd_, kPreviewTree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert));
}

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

void MainWindow::BrowseDestination() {
  const std::optional<std::string> chosen = services_.ChooseDirectory(hwnd_, DestinationPrompt());
  if (chosen) ::SetDlgItemTextW(hwnd_, kDestinationBox, Wide(*chosen).c_str());
}

std::string MainWindow::Destination() {
  return Utf8OfWide(TextOf(::GetDlgItem(hwnd_, kDestinationBox)));
}

int MainWindow::ShowMessage(std::string_view text, std::string_view title, int style) {
  return services_.ShowMessage(hwnd_, std::string(text), std::string(title), style);
}

void MainWindow::ProcessEvents() {
  MSG message{};
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Not ours to take: the loop that waits for it sees it again.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Dispatch(&message, hwnd_);
  }
}

void MainWindow::Wait(int milliseconds) { services_.Wait(milliseconds); }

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
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

bool MainWindow::DriveBoxEnabled() { return ::IsWindowEnabled(::GetDlgItem(hwnd_, kDriveBox)); }

void MainWindow::SetStatusText(std::string_view text) {
  ::SendDlgItemMessageW(hwnd_, kStatusBar, SB_SETTEXTW, 0,
                        reinterpret_cast<LPARAM>(Wide(text).c_str()));
}

void MainWindow::ShowOpenFolderButton(bool shown) {
  HWND button = ::GetDlgItem(hwnd_, kOpenFolderButton);
  if (shown) PlaceOpenFolderButton();
  ::ShowWindow(button, shown ? SW_SHOWNA : SW_HIDE);
}

void MainWindow::OpenFolder(std::string_view directory) {
  services_.OpenFolder(hwnd_, std::string(directory));
}

void MainWindow::HideWindow() { ::ShowWindow(hwnd_, SW_HIDE); }

void MainWindow::CloseLater() {
  if (hwnd_ != nullptr) ::PostMessageW(hwnd_, kCloseLater, 0, 0);
}

void MainWindow::Beep() { services_.Beep(); }

void MainWindow::EndProgram() { services_.EndProgram(); }

std::optional<std::string> MainWindow::ChooseImageFile() {
  return services_.ChooseImageFile(hwnd_);
}

void MainWindow::ShowAbout(std::string_view title, std::string_view text) {
  services_.ShowMessage(hwnd_, std::string(text), std::string(title), carve::kMessageInformation);
}

}  // namespace rozodo::shell::win32
