
// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <winioctl.h>
// clang-format on
#include "convert/wide_text.h"
#include "disk/image/windows_io.h"

namespace rozodo::disk {

NativeHandle OpenForReading(const std::string& path, std::uint32_t desiredAccess,
                            std::uint32_t& systemCode) {
  // Whatever a caller asks, no write access: only GENERIC_READ or nothing.
  const DWORD access = (desiredAccess & GENERIC_READ) != 0 ? GENERIC_READ : 0;
  // OPEN_EXISTING keeps a mistyped path from creating a file. Sharing for writing is needed for
  // volumes, which the system itself holds open for writing.
  HANDLE handle =
      ::CreateFileW(convert::WideOfUtf8(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Read here because a later Windows call may replace the thread's last error; 0 means the open
  // succeeded.
  systemCode = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
  return handle;
}

// CreateFileW fails with INVALID_HANDLE_VALUE, not null, so a plain null test would miss it.
bool IsValid(NativeHandle handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

void CloseNative(NativeHandle handle) {
  if (IsValid(handle)) ::CloseHandle(handle);
}

// This request needs a handle opened with GENERIC_READ; one opened with access 0 is refused.
std::optional<std::uint64_t> DeviceLength(NativeHandle handle) {
  GET_LENGTH_INFORMATION length{};
  DWORD returned = 0;
  if (!::DeviceIoControl(handle, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                         &returned, nullptr)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length.Length.QuadPart);
}

// Unlike the length request, this one also works on a handle opened with access 0.
std::optional<StorageDeviceNumber> DeviceNumber(NativeHandle handle) {
  STORAGE_DEVICE_NUMBER number{};
  DWORD returned = 0;
  if (!::DeviceIoControl(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                         sizeof number, &returned, nullptr)) {
    return std::nullopt;
  }
  return StorageDeviceNumber{static_cast<std::uint32_t>(number.DeviceType), number.DeviceNumber,
                             number.PartitionNumber};
}

// Groups system codes into kinds; a code not listed stays kOther, but its number is still kept in
// the error.
DiskError Win32Failure(const std::string& path, std::uint32_t systemCode, bool rawDevice) {
  DiskErrorKind kind = DiskErrorKind::kOther;
  switch (systemCode) {
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      kind = DiskErrorKind::kAccessDenied;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      kind = DiskErrorKind::kNotFound;
      break;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEV_NOT_EXIST:
      kind = DiskErrorKind::kNoMedium;
      break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      kind = DiskErrorKind::kBusy;
      break;
    default:
      break;
  }
  DiskError error = MakeDiskError(kind, path, static_cast<int>(systemCode));
  error.rawDevice = rawDevice;
  // Asked for every kind of failure. `systemCode` was passed by value, so the token calls made
  // here cannot disturb it.
  error.privileged = ProcessIsElevated();
  return error;
}

// Any failure to read the token counts as not elevated.
bool ProcessIsElevated() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool known =
      ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
  ::CloseHandle(token);
  return known && elevation.TokenIsElevated != 0;
}

std::string SystemMessage(std::uint32_t systemCode, std::uint16_t language) {
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in `text`, hence the cast of a pointer
  // to a pointer. Inserts are ignored because messages may hold placeholders such as %1, and no
  // arguments are given.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, systemCode, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return {};
  // Copied first, so the system's buffer can be freed before the text is trimmed.
  std::wstring message(text, length);
  ::LocalFree(text);
  // Final full stops and spaces go as well as the line break: "Access is denied.\r\n" becomes
  // "Access is denied".
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return convert::Utf8OfWide(message);
}

}  // namespace rozodo::disk
