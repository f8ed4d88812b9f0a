/*
 * Keeps the index's spill file behind one Win32 handle. Create settles on a folder, tries up to 16
 * file names in it and passes the open handle to the object, whose destructor closes it and so
 * deletes the file. Reads and writes share one loop that splits large requests and gives each call
 * its own position. Failures are reported as the folder and the numeric system code.
 */
#include <windows.h>

#include <atomic>
#include <string>

#include "carve/deep/index/spill_file.h"
#include "convert/wide_text.h"

namespace rozodo::carve {

namespace {

std::string Reason(const std::string& where, DWORD code) {
  return where + ": system error " + std::to_string(code);
}

class WindowsSpillFile : public SpillFile {
 public:
  WindowsSpillFile(HANDLE file, std::string where) : file_(file), where_(std::move(where)) {}
  ~WindowsSpillFile() override { CloseHandle(file_); }
  WindowsSpillFile(const WindowsSpillFile&) = delete;
  WindowsSpillFile& operator=(const WindowsSpillFile&) = delete;

  bool WriteAt(std::uint64_t at, const void* bytes, std::size_t count) override {
    return Transfer(at, static_cast<const char*>(bytes), count,
                    [this](const char* p, DWORD want, DWORD* done, OVERLAPPED* where) {
                      return WriteFile(file_, p, want, done, where) != 0;
                    });
  }

  bool ReadAt(std::uint64_t at, void* bytes, std::size_t count) override {
    return Transfer(at, static_cast<char*>(bytes), count,
                    [this](char* p, DWORD want, DWORD* done, OVERLAPPED* where) {
                      return ReadFile(file_, p, want, done, where) != 0;
                    });
  }

 private:
  // One call moves at most 1 GiB; a call that moves nothing is a failure, not the end.
  template <class Byte, class Call>
  bool Transfer(std::uint64_t at, Byte* p, std::size_t count, Call call) {
    while (count > 0) {
      // The count can exceed what a DWORD holds, so the cap keeps the cast lossless: 2.5 GiB goes
      // as 1, 1 and 0.5 GiB.
      const DWORD want = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
      // The handle is opened without FILE_FLAG_OVERLAPPED, so calls finish before returning and
      // this structure only carries the position. Byte 0x180000000 becomes Offset 0x80000000 and
      // OffsetHigh 1.
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD done = 0;
      if (!call(p, want, &done, &where) || done == 0) {
        Fail(Reason(where_, GetLastError()));
        return false;
      }
      p += done;
      at += done;
      count -= done;
    }
    return true;
  }

  HANDLE file_;
  std::string where_;
};

}  // namespace

std::unique_ptr<SpillFile> SpillFile::Create(const std::string& directory, std::string& error) {
  std::wstring folder;
  if (directory.empty()) {
    wchar_t path[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, path);
    // Zero means failure; a value above MAX_PATH is the size a longer path would need, and the
    // buffer then holds no usable path.
    if (n == 0 || n > MAX_PATH) {
      error = Reason("the temporary folder", GetLastError());
      return nullptr;
    }
    folder.assign(path, n);
  } else {
    folder = convert::WideOfUtf8(directory);
    // The file name is appended as plain text, so the folder must end in a separator;
    // GetTempPathW's result already does.
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  }
  // Shared by all calls in the process and atomic, so threads creating files at once draw
  // different numbers; the process id keeps other processes apart.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring name = folder + L"rozodo-deep-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(counter++) + L"-" +
                              std::to_wstring(GetTickCount()) + L".tmp";
    // Not shared, made anew (never an existing file), gone when the handle closes.
    const HANDLE file =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE)
      return std::make_unique<WindowsSpillFile>(file, convert::Utf8OfWide(folder));
    // Only a name already in use is worth another attempt, since the next name has a new counter
    // value.
    if (GetLastError() != ERROR_FILE_EXISTS) {
      error = Reason(convert::Utf8OfWide(folder), GetLastError());
      return nullptr;
    }
  }
  error = convert::Utf8OfWide(folder) + ": no free name";
  return nullptr;
}

}  // namespace rozodo::carve
