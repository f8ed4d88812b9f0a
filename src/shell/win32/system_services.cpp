// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on
#include "shell/win32/system_services.h"

#include <cstdlib>

#include "carve/window_port.h"
#include "convert/wide_text.h"

namespace rozodo::shell::win32 {

using convert::Utf8OfWide;
using convert::WideOfUtf8;

int SystemServices::ShowMessage(const std::string& text, const std::string& title, int style) {
  // The window port's styles and answers are the message box's own numbers.
  return ::MessageBoxW(owner_, WideOfUtf8(text).c_str(), WideOfUtf8(title).c_str(),
                       static_cast<UINT>(style));
}

std::optional<std::string> SystemServices::ChooseDirectory(const std::string& prompt,
                                                           const std::string&) {
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring title = WideOfUtf8(prompt);
  BROWSEINFOW browse{};
  browse.hwndOwner = owner_;
  browse.lpszTitle = title.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  std::optional<std::string> chosen;
  if (PIDLIST_ABSOLUTE list = ::SHBrowseForFolderW(&browse)) {
    wchar_t path[MAX_PATH] = {};
    if (::SHGetPathFromIDListW(list, path)) chosen = Utf8OfWide(path);
    ::CoTaskMemFree(list);
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return chosen;
}

std::optional<std::string> SystemServices::ChooseImageFile() {
  wchar_t path[32768] = {};
  static const wchar_t kFilter[] =
      L"磁盘映像 (*.img;*.dd;*.raw;*.bin;*.iso)\0*.img;*.dd;*.raw;*.bin;*.iso\0所有文件 "
      L"(*.*)\0*.*\0";
  OPENFILENAMEW open{};
  open.lStructSize = sizeof open;
  open.hwndOwner = owner_;
  open.lpstrFilter = kFilter;
  open.lpstrFile = path;
  open.nMaxFile = static_cast<DWORD>(std::size(path));
  open.lpstrTitle = L"打开磁盘映像";
  open.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!::GetOpenFileNameW(&open)) return std::nullopt;
  return Utf8OfWide(path);
}

// The folder itself is what the shell opens (in Explorer): no command line is put together,
// so no name in the path can be taken for a program or an argument.
void SystemServices::OpenFolder(const std::string& directory) {
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
      owner_, L"open", WideOfUtf8(directory).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    ShowMessage("无法打开文件夹：" + directory, "打开文件夹", carve::kMessageInformation);
  }
}

void SystemServices::ShowAbout(const std::string& title, const std::string& text) {
  ShowMessage(text, title, carve::kMessageInformation);
}

void SystemServices::Beep() { ::MessageBeep(MB_OK); }

// A plain sleep, as the window's own thread would sleep: no events run meanwhile, so no
// handler can start in the middle of the operation that waits.
void SystemServices::Wait(int milliseconds) {
  if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

void SystemServices::EndProgram() { std::exit(0); }

}  // namespace rozodo::shell::win32
