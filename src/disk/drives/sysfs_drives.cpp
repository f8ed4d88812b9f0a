// The drive table of a Linux machine: whole disks and their volumes as the kernel lists them in
// sysfs. Letters follow the order a user would expect from Windows: C first, disk after disk,
// partitions in their order on the disk.
#include "disk/drives/sysfs_drives.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace rozodo::disk {

namespace fs = std::filesystem;

namespace {

// Linux shows an MBR extended partition (the container of the logical ones) as a 1 KiB
// partition; it is no volume, and Windows gives it no letter either.
constexpr std::uint64_t kContainerSectors = 2;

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

DriveTable DrivesFromSysfs(const std::string& sysClassBlock, const std::string& devRoot) {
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
  char nextLetter = DriveTable::kFirstLetter;
  auto takeLetter = [&]() -> char {
    return nextLetter <= DriveTable::kLastLetter ? nextLetter++ : '\0';
  };
  for (std::size_t n = 0; n < disks.size(); ++n) {
    const SysfsNode& disk = *disks[n];
    DriveEntry diskEntry{0, disk.path, disk.sizeBytes, static_cast<std::int32_t>(n),
                         0, true,      false};
    auto found = partitionsOf.find(disk.name);
    if (found == partitionsOf.end()) {
      // No partition table (a USB stick formatted whole, a loop device): the disk is the volume.
      diskEntry.letter = takeLetter();
      if (diskEntry.letter != 0) table.AddVolume(diskEntry);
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
        table.AddVolume({letter, parts[p]->path, parts[p]->sizeBytes, static_cast<std::int32_t>(n),
                         static_cast<std::int32_t>(p + 1), false, false});
      }
    }
    table.AddDisk(diskEntry);
  }
  return table;
}

}  // namespace rozodo::disk
