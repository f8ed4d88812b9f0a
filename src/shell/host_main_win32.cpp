// The host program: loads rozodo.dll from its own directory, shows its window and returns when
// the window has been closed.
#include <windows.h>

#include <string>

namespace {

// The directory of this program's own file, with a trailing backslash; "" when unknown.
std::wstring OwnDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring SystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) {
    message.pop_back();
  }
  return message.empty() ? L"error " + std::to_wstring(code) : message;
}

// Said on the console when there is one (started from a prompt), else in a message box.
void Complain(const std::wstring& text) {
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (err != nullptr && err != INVALID_HANDLE_VALUE && ::GetFileType(err) != FILE_TYPE_UNKNOWN) {
    const std::wstring line = L"rozodo: " + text + L"\n";
    if (::GetFileType(err) == FILE_TYPE_CHAR) {
      ::WriteConsoleW(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    } else {
      const int size = ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                             nullptr, 0, nullptr, nullptr);
      std::string utf8(static_cast<std::size_t>(size), '\0');
      ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(),
                            size, nullptr, nullptr);
      ::WriteFile(err, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    }
    return;
  }
  ::MessageBoxW(nullptr, text.c_str(), L"rozodo", MB_OK | MB_ICONERROR);
}

}  // namespace

int wmain() {
  constexpr const wchar_t* kLibrary = L"rozodo.dll";
  // Only our own directory: a library of that name elsewhere on the search path is not ours.
  const std::wstring directory = OwnDirectory();
  const std::wstring beside = directory + kLibrary;
  HMODULE library = directory.empty() ? nullptr : ::LoadLibraryW(beside.c_str());
  if (library == nullptr) {
    const DWORD code = ::GetLastError();
    Complain(L"cannot load " + (directory.empty() ? std::wstring(kLibrary) : beside) + L": " +
             SystemText(code) + L"\n  rozodo.dll belongs in the same folder as rozodo.exe");
    return 1;
  }
  using Entry = void (*)();
  auto entry = reinterpret_cast<Entry>(::GetProcAddress(library, "rozodo"));
  if (entry == nullptr) {
    Complain(std::wstring(kLibrary) + L" has no function rozodo");
    return 1;
  }
  entry();
  return 0;
}
