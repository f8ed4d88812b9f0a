// Saving onto the scanned volume, for Windows: the folder's volume is found by the system
// (GetVolumePathNameW), a whole disk by the drive number of that volume, and an image file
// among the files to be written by its volume serial number and file index.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "disk/image/windows_io.h"
#include "shell/save_destination.h"

namespace rozodo::shell {

namespace {

std::wstring Wide(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

// The volume's identity and the file's index within it; nothing when the file cannot be opened.
std::optional<std::pair<DWORD, ULONGLONG>> FileIdentity(const std::wstring& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  if (!ok) return std::nullopt;
  return std::pair{info.dwVolumeSerialNumber,
                   (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The drive letter of the volume that holds `directory` (upper case); 0 when it has none.
char VolumeLetterOf(const std::wstring& directory) {
  wchar_t root[MAX_PATH] = {};
  if (!::GetVolumePathNameW(directory.c_str(), root, MAX_PATH)) return 0;
  if (root[0] == 0 || root[1] != L':') return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
}

// The physical drive the lettered volume lies on; nothing when the system does not say.
std::optional<std::int32_t> DiskOfLetter(char letter) {
  std::uint32_t code = 0;
  const disk::NativeHandle handle =
      disk::OpenForReading(std::string("\\\\.\\") + letter + ":", 0, code);
  if (!disk::IsValid(handle)) return std::nullopt;
  const std::optional<disk::StorageDeviceNumber> number = disk::DeviceNumber(handle);
  disk::CloseNative(handle);
  if (!number) return std::nullopt;
  return static_cast<std::int32_t>(number->DeviceNumber);
}

}  // namespace

bool SavingEndangersVolume(const std::string& directory, const disk::DriveEntry& volume,
                           const std::vector<std::string>& fileNames,
                           const std::string& /*sysRoot*/) {
  if (directory.empty()) return false;
  const std::wstring folder = Wide(directory);
  if (volume.image) {
    const auto image = FileIdentity(Wide(volume.path));
    if (!image) return false;
    for (const std::string& name : fileNames) {
      if (FileIdentity(folder + L"\\" + Wide(name)) == image) return true;
    }
    return false;
  }
  const char letter = VolumeLetterOf(folder);
  if (letter == 0) return false;
  if (volume.letter != 0 && std::toupper(static_cast<unsigned char>(volume.letter)) == letter)
    return true;
  // A whole disk: every volume on it is endangered.
  return volume.wholeDisk && volume.diskNumber >= 0 && DiskOfLetter(letter) == volume.diskNumber;
}

}  // namespace rozodo::shell
