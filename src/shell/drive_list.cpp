/*
 * Turns drive table entries into display text and picks the entry to select at start. Both drive
 * texts share the same letter and size helpers, so they agree on how a volume is written; the
 * choice of entry rests on comparing device numbers from stat.
 */
#include "shell/drive_list.h"

#include <sys/stat.h>

#include <charconv>
#include <iterator>

namespace rozodo::shell {

namespace {

// Fixed-point text whatever the process's locale (a window toolkit may set one that writes
// a decimal comma).
std::string Fixed(double value, int decimals) {
  char text[64];
  const auto result =
      std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, decimals);
  // to_chars writes no terminating NUL, so the string's end comes from the returned pointer.
  return {text, result.ptr};
}

std::string LetterColon(char letter) { return std::string(1, letter) + ":"; }

}  // namespace

std::string SizeText(std::uint64_t bytes) {
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  // 1610612736 bytes start as 1572864 KB, become 1536 MB, then 1.5 GB. The second condition stops
  // at the last unit, so larger values stay in PB.
  while (value >= 1024.0 && unit + 1 < static_cast<int>(std::size(kUnits))) {
    value /= 1024.0;
    ++unit;
  }
  return Fixed(value, unit == 0 ? 0 : 1) + " " + kUnits[unit];
}

std::string DriveItemText(const disk::DriveEntry& volume) {
  return LetterColon(volume.letter) + "  " + volume.path + "  (" + SizeText(volume.sizeBytes) + ")";
}

std::string DriveStatusText(const disk::DriveEntry& volume) {
  const char* kind = volume.image ? "映像" : "设备";
  return LetterColon(volume.letter) + "  " + kind + " " + volume.path + "  " +
         SizeText(volume.sizeBytes) + " (" + std::to_string(volume.sizeBytes) + " 字节)";
}

int InitialVolumeIndex(const std::vector<disk::DriveEntry>& volumes,
                       const std::string& currentDirectory) {
  if (volumes.empty()) return -1;
  struct stat here {};
  if (::stat(currentDirectory.c_str(), &here) != 0) return 0;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    if (volumes[i].image) continue;
    struct stat node {};
    // A block device node carries its own number in st_rdev, while a directory carries in st_dev
    // the number of the device it is stored on; equal numbers mean this volume holds the
    // directory.
    if (::stat(volumes[i].path.c_str(), &node) == 0 && S_ISBLK(node.st_mode) &&
        node.st_rdev == here.st_dev) {
      return static_cast<int>(i);
    }
  }
  return 0;
}

}  // namespace rozodo::shell
