#include "shell/drive_list.h"

#include <sys/stat.h>

namespace rozodo::shell {

QString SizeText(std::uint64_t bytes) {
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  while (value >= 1024.0 && unit + 1 < static_cast<int>(std::size(kUnits))) {
    value /= 1024.0;
    ++unit;
  }
  const int decimals = unit == 0 ? 0 : 1;
  return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(QLatin1String(kUnits[unit]));
}

QString DriveItemText(const disk::DriveEntry& volume) {
  return QStringLiteral("%1:  %2  (%3)")
      .arg(QChar(volume.letter), QString::fromStdString(volume.path), SizeText(volume.sizeBytes));
}

QString DriveStatusText(const disk::DriveEntry& volume) {
  const QString kind = volume.image ? QStringLiteral("映像") : QStringLiteral("设备");
  return QStringLiteral("%1:  %2 %3  %4 (%5 字节)")
      .arg(QChar(volume.letter), kind, QString::fromStdString(volume.path),
           SizeText(volume.sizeBytes))
      .arg(volume.sizeBytes);
}

int InitialVolumeIndex(const std::vector<disk::DriveEntry>& volumes,
                       const std::string& currentDirectory) {
  if (volumes.empty()) return -1;
  struct stat here {};
  if (::stat(currentDirectory.c_str(), &here) != 0) return 0;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    if (volumes[i].image) continue;
    struct stat node {};
    if (::stat(volumes[i].path.c_str(), &node) == 0 && S_ISBLK(node.st_mode) &&
        node.st_rdev == here.st_dev) {
      return static_cast<int>(i);
    }
  }
  return 0;
}

}  // namespace rozodo::shell
