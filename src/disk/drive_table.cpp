// The drive table: whole disks and their volumes as the kernel lists them in sysfs, plus
// images attached by the user. Letters follow the order a user would expect from Windows:
// C first, disk after disk, partitions in their order on the disk.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "disk/linux_device.h"
#include "disk/posix_file.h"

namespace rozodo::disk {

namespace fs = std::filesystem;

namespace {

constexpr char kFirstLetter = 'C';
constexpr char kLastLetter = 'Z';
// Linux shows an MBR extended partition (the container of the logical ones) as a 1 KiB
// partition; it is no volume, and Windows gives it no letter either.
constexpr std::uint64_t kContainerSectors = 2;

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

std::uint64_t NumberIn(const fs::path& file) {
  const std::string text = FirstLine(file);
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// "sda" < "sdb", "loop2" < "loop10", "nvme0n1p2" < "nvme0n1p10": digit runs compare by value.
bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
    const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
    if (da && db) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      std::string_view ra(a.data() + i, ei - i), rb(b.data() + j, ej - j);
      while (ra.size() > 1 && ra.front() == '0') ra.remove_prefix(1);
      while (rb.size() > 1 && rb.front() == '0') rb.remove_prefix(1);
      if (ra.size() != rb.size()) return ra.size() < rb.size();
      if (ra != rb) return ra < rb;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

// The node under /dev: the uevent's DEVNAME where there is one ("cciss/c0d0"), else the
// sysfs name with '!' standing for '/'.
std::string DeviceNodePath(const fs::path& entry, const std::string& name,
                           const std::string& devRoot) {
  std::ifstream in(entry / "uevent");
  std::string line;
  std::string node;
  while (std::getline(in, line)) {
    if (line.starts_with("DEVNAME=")) node = line.substr(8);
  }
  if (node.empty()) {
    node = name;
    std::replace(node.begin(), node.end(), '!', '/');
  }
  return (fs::path(devRoot) / node).string();
}

struct SysfsNode {
  std::string name;
  std::string path;
  std::uint64_t sizeBytes = 0;
  bool partition = false;
  std::uint64_t partitionNumber = 0;
  std::string parent;  // for a partition: the name of the directory its realpath sits in
};

bool Ignored(const std::string& name) {
  // RAM disks hold nothing to recover.
  return name.starts_with("ram") || name.starts_with("zram");
}

std::vector<SysfsNode> ReadSysfs(const std::string& sysClassBlock, const std::string& devRoot) {
  std::vector<SysfsNode> nodes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sysClassBlock, ec)) {
    SysfsNode node;
    node.name = entry.path().filename().string();
    if (Ignored(node.name)) continue;
    node.sizeBytes = NumberIn(entry.path() / "size") * 512;
    node.partition = fs::exists(entry.path() / "partition", ec);
    if (node.partition) {
      node.partitionNumber = NumberIn(entry.path() / "partition");
      const fs::path real = fs::canonical(entry.path(), ec);
      if (!ec) node.parent = real.parent_path().filename().string();
    }
    node.path = DeviceNodePath(entry.path(), node.name, devRoot);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace

DriveTable DriveTable::FromSysfs(const std::string& sysClassBlock, const std::string& devRoot) {
  std::vector<SysfsNode> nodes = ReadSysfs(sysClassBlock, devRoot);
  std::vector<const SysfsNode*> disks;
  std::map<std::string, std::vector<const SysfsNode*>> partitionsOf;
  for (const SysfsNode& node : nodes) {
    if (!node.partition) {
      if (node.sizeBytes > 0) disks.push_back(&node);  // zero: an unattached loop, an empty drive
    } else if (node.sizeBytes > kContainerSectors * 512) {
      partitionsOf[node.parent].push_back(&node);
    }
  }
  // Loop devices go last: a machine with many of them (every snap package mounts one) would
  // otherwise spend the letters before its real disks get any.
  std::sort(disks.begin(), disks.end(), [](const SysfsNode* a, const SysfsNode* b) {
    const bool loopA = a->name.starts_with("loop"), loopB = b->name.starts_with("loop");
    if (loopA != loopB) return loopB;
    return NaturalLess(a->name, b->name);
  });

  DriveTable table;
  char nextLetter = kFirstLetter;
  auto takeLetter = [&]() -> char { return nextLetter <= kLastLetter ? nextLetter++ : '\0'; };
  for (std::size_t n = 0; n < disks.size(); ++n) {
    const SysfsNode& disk = *disks[n];
    DriveEntry diskEntry{0, disk.path, disk.sizeBytes, static_cast<std::int32_t>(n),
                         0, true,      false};
    auto found = partitionsOf.find(disk.name);
    if (found == partitionsOf.end()) {
      // No partition table (a USB stick formatted whole, a loop device): the disk is the volume.
      diskEntry.letter = takeLetter();
      if (diskEntry.letter != 0) table.volumes_.push_back(diskEntry);
    } else {
      std::vector<const SysfsNode*>& parts = found->second;
      std::sort(parts.begin(), parts.end(), [](const SysfsNode* a, const SysfsNode* b) {
        if (a->partitionNumber != b->partitionNumber)
          return a->partitionNumber < b->partitionNumber;
        return NaturalLess(a->name, b->name);
      });
      for (std::size_t p = 0; p < parts.size(); ++p) {
        const char letter = takeLetter();
        if (letter == 0) break;
        table.volumes_.push_back({letter, parts[p]->path, parts[p]->sizeBytes,
                                  static_cast<std::int32_t>(n), static_cast<std::int32_t>(p + 1),
                                  false, false});
      }
    }
    table.disks_.push_back(diskEntry);
  }
  return table;
}

const DriveEntry* DriveTable::FindVolume(char letter) const {
  const char wanted = Upper(letter);
  for (const DriveEntry& entry : volumes_) {
    if (entry.letter == wanted) return &entry;
  }
  return nullptr;
}

const DriveEntry* DriveTable::FindDisk(std::int32_t number) const {
  for (const DriveEntry& entry : disks_) {
    if (entry.diskNumber == number) return &entry;
  }
  return nullptr;
}

std::optional<char> DriveTable::AttachImage(const std::string& path, std::string& error) {
  for (const DriveEntry& entry : volumes_) {
    if (entry.path == path) return entry.letter;
  }
  int statError = 0;
  const FileKind kind = KindOfPath(path, &statError);
  if (kind == FileKind::kMissing) {
    error = OpenFailureText(path, statError, false);
    return std::nullopt;
  }
  if (kind == FileKind::kOther) {
    error = "not a regular file or block device: " + path;
    return std::nullopt;
  }
  const bool block = kind == FileKind::kBlockDevice;
  int openError = 0;
  const int fd = OpenReadOnly(path, openError);
  if (fd < 0) {
    error = OpenFailureText(path, openError, block);
    return std::nullopt;
  }
  const std::optional<std::uint64_t> size = SizeOfOpenFile(fd);
  ::close(fd);
  if (!size) {
    error = "cannot tell the size of " + path;
    return std::nullopt;
  }

  char letter = 0;
  for (char c = kFirstLetter; c <= kLastLetter && letter == 0; ++c) {
    if (!FindVolume(c)) letter = c;
  }
  if (letter == 0) {
    error = "no free drive letter left for " + path;
    return std::nullopt;
  }
  std::int32_t number = 0;
  for (const DriveEntry& disk : disks_) number = std::max(number, disk.diskNumber + 1);

  const DriveEntry entry{letter, path, *size, number, 0, true, !block};
  volumes_.push_back(entry);
  std::sort(volumes_.begin(), volumes_.end(),
            [](const DriveEntry& a, const DriveEntry& b) { return a.letter < b.letter; });
  disks_.push_back(entry);
  return letter;
}

std::optional<char> DriveTable::ResolveTarget(const std::string& target, std::string& error) {
  const bool letterForm = (target.size() == 1 || (target.size() == 2 && target[1] == ':')) &&
                          std::isalpha(static_cast<unsigned char>(target[0]));
  if (letterForm) {
    if (const DriveEntry* entry = FindVolume(target[0])) return entry->letter;
    error = std::string("no such volume: ") + Upper(target[0]) + ":";
    return std::nullopt;
  }
  std::error_code ec;
  for (const DriveEntry& entry : volumes_) {
    if (entry.path == target || fs::equivalent(entry.path, target, ec)) return entry.letter;
  }
  if (KindOfPath(target) != FileKind::kMissing) return AttachImage(target, error);
  error = "no such drive or file: " + target;
  return std::nullopt;
}

}  // namespace rozodo::disk
