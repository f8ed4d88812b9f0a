// The drive table of a Windows machine: every fixed or removable volume under its own drive
// letter, and each physical drive that holds one of them.
#include <windows.h>

#include <map>
#include <vector>

#include "convert/wide_text.h"
#include "disk/drives/machine_drives.h"
#include "disk/image/windows_io.h"
#include "disk/sector_reader.h"

namespace rozodo::disk {

namespace {

std::vector<char> VolumeLetters() {
  wchar_t roots[27 * 4 + 1] = {};
  const DWORD length = ::GetLogicalDriveStringsW(static_cast<DWORD>(std::size(roots) - 1), roots);
  std::vector<char> letters;
  if (length == 0 || length >= std::size(roots)) return letters;
  // "C:\<NUL>D:\<NUL>...<NUL>"
  for (const wchar_t* root = roots; *root != L'\0'; root += wcslen(root) + 1) {
    const UINT type = ::GetDriveTypeW(root);
    // Network shares and optical discs hold no 512-byte sectors of ours to read.
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
    if (root[0] >= L'A' && root[0] <= L'Z') letters.push_back(static_cast<char>(root[0]));
  }
  return letters;
}

// The device's size: its length where the process may read it raw, else (for a volume
// without administrator rights) what its file system reports.
std::uint64_t SizeOf(const std::string& device, char letter) {
  std::uint32_t code = 0;
  NativeHandle handle = OpenForReading(device, GENERIC_READ, code);
  std::optional<std::uint64_t> size;
  if (IsValid(handle)) size = DeviceLength(handle);
  CloseNative(handle);
  if (size) return *size;
  ULARGE_INTEGER total{};
  if (letter != 0) {
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    if (::GetDiskFreeSpaceExW(root, nullptr, &total, nullptr)) return total.QuadPart;
  }
  return 0;
}

}  // namespace

DriveTable MachineDrives() {
  DriveTable table;
  std::map<std::int32_t, bool> disks;
  for (char letter : VolumeLetters()) {
    const std::string device = VolumePath(std::string(1, letter));
    DriveEntry volume{letter, device, SizeOf(device, letter), -1, 0, false, false};
    // A control request alone needs no access rights, so the drive number is known also
    // without administrator rights.
    std::uint32_t code = 0;
    NativeHandle handle = OpenForReading(device, 0, code);
    if (IsValid(handle)) {
      if (const std::optional<StorageDeviceNumber> number = DeviceNumber(handle)) {
        volume.diskNumber = static_cast<std::int32_t>(number->DeviceNumber);
        volume.partitionOrdinal = static_cast<std::int32_t>(number->PartitionNumber);
        disks[volume.diskNumber] = true;
      }
    }
    CloseNative(handle);
    table.AddVolume(volume);
  }
  for (const auto& [number, present] : disks) {
    const std::string device = PhysicalDrivePath(number);
    table.AddDisk({0, device, SizeOf(device, 0), number, 0, true, false});
  }
  return table;
}

}  // namespace rozodo::disk
