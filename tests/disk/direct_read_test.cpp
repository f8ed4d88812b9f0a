// Chunk reads of a block device go around the page cache; other reads, and images, do not.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "disk/linux_device.h"
#include "disk/sector_reader.h"
#include "support/temp_dir.h"

namespace rozodo::disk {
namespace {

constexpr std::size_t kBytes = std::size_t{8} << 20;

// A read-only loop device over `image`; empty when this machine cannot make one.
std::string LoopDeviceOver(const std::string& image) {
  if (::geteuid() != 0) return {};
  const std::string command = "losetup --find --show --read-only " + image + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> out(::popen(command.c_str(), "r"), ::pclose);
  if (!out) return {};
  std::array<char, 256> line{};
  if (std::fgets(line.data(), line.size(), out.get()) == nullptr) return {};
  std::string device(line.data());
  while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
  return device;
}

// Pages of the first `bytes` of `path` that sit in the page cache.
std::size_t CachedPages(const std::string& path, std::size_t bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  void* map = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, ::fileno(file), 0);
  std::fclose(file);
  if (map == MAP_FAILED) return 0;
  const std::size_t pages = bytes / 4096;
  std::vector<unsigned char> resident(pages);
  ::mincore(map, bytes, resident.data());
  ::munmap(map, bytes);
  std::size_t count = 0;
  for (unsigned char r : resident) count += r & 1;
  return count;
}

TEST(DirectRead, AlignedReadsOfABlockDeviceLeaveNoPagesInTheCache) {
  testing::TempDir dir;
  std::string data(kBytes, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 4096);
  const auto image = dir.Write("disk.img", data);
  const std::string loop = LoopDeviceOver(image.string());
  if (loop.empty()) GTEST_SKIP() << "no loop device can be made here";
  struct Detach {
    std::string device;
    ~Detach() { std::system(("losetup --detach " + device).c_str()); }
  } detach{loop};

  DriveTable table;
  DiskError error;
  ASSERT_TRUE(table.AttachImage(loop, error)) << error.subject;
  LinuxDevice device(std::move(table));
  const std::string letter(1, device.table().volumes().front().letter);

  // A page-aligned buffer, as the scan's chunks are.
  std::vector<std::uint8_t> storage(kBytes / 2 + 4096);
  const auto skip = (4096 - reinterpret_cast<std::uintptr_t>(storage.data()) % 4096) % 4096;
  const std::span<std::uint8_t> aligned(storage.data() + skip, kBytes / 2);
  const std::size_t cachedBefore = CachedPages(loop, kBytes / 2);
  std::uint32_t delivered = 0;
  ASSERT_EQ(ReadVolumeSectorsToSpan(device, letter, 0, aligned, delivered), ReadOutcome::kOk);
  EXPECT_EQ(delivered, kBytes / 2);
  EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), data.begin()));
  EXPECT_EQ(CachedPages(loop, kBytes / 2), cachedBefore)
      << "the aligned read went through the cache";

  // A walk's read at an odd sector: read as before, through the cache.
  const ByteBuffer block = ReadVolumeSectors(device, letter, 8193, 8192);
  ASSERT_EQ(block.size(), 8192u);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), data.begin() + 8193 * 512));
}

}  // namespace
}  // namespace rozodo::disk
