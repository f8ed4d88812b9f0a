/*
 * Saves a file on Windows by writing to a temporary sibling and moving it over the final name only
 * when all bytes are down, so the final name is left alone until that move. Open must succeed
 * before Write or Commit, which return false while `file_` is -1. Commit flushes, closes and
 * renames; Discard closes and deletes whatever is left. `file_` and `tempPath_` record how far a
 * save has got.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "carve/output/replacing_file.h"
#include "convert/wide_text.h"

namespace rozodo::carve {

namespace {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  // Dropping the separator is harmless even for a root, because Open puts one back: "D:\out\a.zip"
  // gives "D:\out", and the first candidate for process 1234 is "D:\out\.a.zip.1234-0".
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

HANDLE AsHandle(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

int LastError() { return static_cast<int>(::GetLastError()); }

}  // namespace

bool ReplacingFile::Open() {
  // A name beside the final one, so the rename stays on one volume; made new, never opened
  // over something that is there.
  static std::atomic<unsigned> serial{0};
  const std::string stem = DirectoryOf(finalPath_) + "\\." + BaseName(finalPath_) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate =
        stem + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(serial++);
    HANDLE handle = ::CreateFileW(convert::WideOfUtf8(candidate).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file_ = reinterpret_cast<std::intptr_t>(handle);
      tempPath_ = candidate;
      return true;
    }
    // Only a name already taken is worth another serial number; other errors would meet the next
    // candidate too.
    if (::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return Fail(SaveProblemKind::kCannotCreate, LastError());
}

bool ReplacingFile::Write(core::ByteView bytes) {
  if (file_ == -1) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a 32-bit count, so larger views go in parts of at most 1 GiB: 2.5 GiB takes
    // three calls if each part is written whole.
    const auto part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(AsHandle(file_), bytes.data() + done, part, &written, nullptr)) {
      return Fail(SaveProblemKind::kCannotWrite, LastError());
    }
    done += written;
  }
  return true;
}

bool ReplacingFile::Commit() {
  if (file_ == -1) return false;
  if (!::FlushFileBuffers(AsHandle(file_))) return Fail(SaveProblemKind::kCannotWrite, LastError());
  HANDLE handle = AsHandle(file_);
  // Forgotten before the close, so that a failed CloseHandle does not lead Discard to close the
  // same handle again. The close itself must come before the move, since the handle was opened
  // without sharing.
  file_ = -1;
  if (!::CloseHandle(handle)) return Fail(SaveProblemKind::kCannotWrite, LastError());
  if (!::MoveFileExW(convert::WideOfUtf8(tempPath_).c_str(),
                     convert::WideOfUtf8(finalPath_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Fail(SaveProblemKind::kCannotReplace, LastError());
  }
  // The temporary name no longer exists, and an empty path keeps a later Discard from deleting by
  // it.
  tempPath_.clear();
  return true;
}

void ReplacingFile::Discard() {
  // Closed first, because a file held open without delete sharing cannot be deleted. Resetting
  // both members makes a second call do nothing.
  if (file_ != -1) {
    ::CloseHandle(AsHandle(file_));
    file_ = -1;
  }
  if (!tempPath_.empty()) {
    ::DeleteFileW(convert::WideOfUtf8(tempPath_).c_str());
    tempPath_.clear();
  }
}

}  // namespace rozodo::carve
