// Takes a picture of the native Windows window for the README and tells what it found:
// attaches a disk image, scans it with a click on the scan button, selects the last entry
// found so that its member names show, writes the window's picture as a BMP file and prints
// each entry's name, start sector and sector count, one a line. Message boxes answer
// themselves (OK; No to a question). Not shipped: scripts/screenshot-windows.sh runs it.
//   usage: window_snapshot IMAGE OUT.bmp
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "carve/window_port.h"
#include "convert/wide_text.h"
#include "shell/win32/main_window.h"
#include "shell/win32/session.h"
#include "shell/win32/system_services.h"

namespace {

using rozodo::shell::win32::MainWindow;

class UnattendedServices : public rozodo::shell::win32::SystemServices {
 public:
  int ShowMessage(const std::string& text, const std::string&, int style) override {
    std::fprintf(stderr, "window_snapshot: %s\n", text.c_str());
    return style == rozodo::carve::kMessageQuestionYesNo ? rozodo::carve::kAnswerNo
                                                         : rozodo::carve::kAnswerOk;
  }
};

// Lets the window repaint and the progress timer tick once or twice.
void Settle(MainWindow& window, int milliseconds) {
  const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  while (::GetTickCount64() < until) {
    window.ProcessEvents();
    ::Sleep(10);
  }
}

// The window as the screen shows it, as a 24-bit BMP file.
bool WriteBitmap(HWND window, const std::wstring& path) {
  RECT area{};
  ::GetWindowRect(window, &area);
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  const bool copied =
      ::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY) != 0;
  ::SelectObject(memory, old);

  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;  // bottom-up, as BMP files store rows
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  const DWORD rowBytes = ((static_cast<DWORD>(width) * 3 + 3) / 4) * 4;
  std::string pixels(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height), '\0');
  const int rows = ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                               reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  if (!copied || rows != height) return false;

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info), sizeof info);
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  return static_cast<bool>(out);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_snapshot IMAGE OUT.bmp\n");
    return 2;
  }
  const std::string image = rozodo::convert::Utf8OfWide(argv[1]);
  const std::wstring out = argv[2];
  UnattendedServices services;
  bool ok = false;
  rozodo::shell::win32::WindowRun run;
  run.services = &services;
  run.onShown = [&](MainWindow& window) {
    std::string error;
    if (!window.controller().AttachImage(image, &error)) {
      std::fprintf(stderr, "window_snapshot: cannot attach %s: %s\n", image.c_str(), error.c_str());
      window.Close();
      return;
    }
    ::SendMessageW(window.Control("按钮1"), BM_CLICK, 0, 0);
    const int count = window.ResultsCount();
    for (int i = 0; i < count; ++i) {
      std::printf("%s %s %s\n", window.ResultsText(i).c_str(),
                  window.SectorStoreLine(2 * i).c_str(), window.SectorStoreLine(2 * i + 1).c_str());
    }
    if (count > 0) window.ChooseResult(count - 1);
    Settle(window, 700);
    ok = WriteBitmap(window.hwnd(), out);
    window.Close();
  };
  rozodo::shell::win32::ShowMainWindow(*rozodo::shell::win32::SetUpProgram(), run);
  if (!ok) std::fprintf(stderr, "window_snapshot: no picture was written\n");
  return ok ? 0 : 1;
}
