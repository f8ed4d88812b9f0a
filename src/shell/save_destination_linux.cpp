#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/save_destination.h"

namespace rozodo::shell {

namespace {

namespace fs = std::filesystem;

std::string DeviceNumberText(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// The "MAJ:MIN" in a sysfs device directory's dev file; "" when there is none.
std::string DevFileOf(const fs::path& deviceDirectory) {
  std::ifstream in(deviceDirectory / "dev");
  std::string number;
  std::getline(in, number);
  return number;
}

// Whether the block device in `deviceDirectory` is `volume` or rests on it: its parent (a
// partition's whole disk) or, recursively, one of the devices it is built from (slaves).
bool RestsOn(const fs::path& deviceDirectory, const std::string& volume, int depth) {
  if (depth > 16) return false;  // sysfs links form no cycles; this only bounds a broken tree
  std::error_code ec;
  if (DevFileOf(deviceDirectory) == volume) return true;
  if (DevFileOf(deviceDirectory.parent_path()) == volume) return true;
  for (const fs::directory_entry& slave : fs::directory_iterator(deviceDirectory / "slaves", ec)) {
    if (RestsOn(fs::canonical(slave.path(), ec), volume, depth + 1)) return true;
  }
  return false;
}

bool ImageAmong(const std::string& directory, const std::string& image,
                const std::vector<std::string>& fileNames) {
  struct stat imageInfo {};
  if (::stat(image.c_str(), &imageInfo) != 0) return false;
  for (const std::string& name : fileNames) {
    struct stat info {};
    std::string path = directory;
    path += '/';
    path += name;
    if (::stat(path.c_str(), &info) == 0 && info.st_dev == imageInfo.st_dev &&
        info.st_ino == imageInfo.st_ino) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool SavingEndangersVolume(const std::string& directory, const disk::DriveEntry& volume,
                           const std::vector<std::string>& fileNames, const std::string& sysRoot) {
  struct stat here {};
  if (directory.empty() || ::stat(directory.c_str(), &here) != 0) return false;
  struct stat node {};
  if (::stat(volume.path.c_str(), &node) != 0) return false;
  if (!S_ISBLK(node.st_mode)) return ImageAmong(directory, volume.path, fileNames);
  if (here.st_dev == node.st_rdev) return true;
  std::error_code ec;
  const fs::path deviceDirectory =
      fs::canonical(fs::path(sysRoot) / "dev/block" / DeviceNumberText(here.st_dev), ec);
  return !ec && RestsOn(deviceDirectory, DeviceNumberText(node.st_rdev), 0);
}

}  // namespace rozodo::shell
