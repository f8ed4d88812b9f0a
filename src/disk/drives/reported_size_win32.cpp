/*
 * Answers for an image with the size its source gives, and for any other volume with the total
 * Windows reports for its root path; a failed query records the volume letter and the system error
 * code.
 */
#include <windows.h>

#include "disk/drives/reported_size.h"

namespace rozodo::disk {

std::optional<std::uint64_t> VolumeReportedBytes(const DriveEntry& volume,
                                                 const SourceBytes& sourceBytes, DiskError& error) {
  if (volume.image) return sourceBytes(error);
  const wchar_t root[] = {static_cast<wchar_t>(volume.letter), L':', L'\\', L'\0'};
  ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
  if (!::GetDiskFreeSpaceExW(root, &freeToCaller, &total, &totalFree)) {
    error = MakeDiskError(DiskErrorKind::kSizeUnknown, std::string(1, volume.letter) + ":",
                          static_cast<int>(::GetLastError()));
    return std::nullopt;
  }
  return total.QuadPart;
}

}  // namespace rozodo::disk
