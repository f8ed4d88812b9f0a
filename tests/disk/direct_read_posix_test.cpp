// Chunk reads of a block device go around the page cache: they see the device as it is, not as
// the cache kept it.
#include <gtest/gtest.h>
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

#include "disk/drives/table_device.h"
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

const std::uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

TEST(DirectRead, AlignedReadsOfABlockDeviceBypassThePageCache) {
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
  TableDevice device(std::move(table));
  const std::string letter(1, device.table().volumes().front().letter);

  // A page-aligned buffer, as the scan's chunks are.
  std::vector<std::uint8_t> storage(kBytes / 2 + 4096);
  const auto skip = (4096 - reinterpret_cast<std::uintptr_t>(storage.data()) % 4096) % 4096;
  const std::span<std::uint8_t> aligned(storage.data() + skip, kBytes / 2);
  // The device's pages into the cache, then new bytes under it: the loop device reads its
  // image anew, but its cache still holds the old bytes.
  // (Held open: the last close of a block device drops its cache.)
  std::ifstream cached(loop, std::ios::binary);
  std::string sink(kBytes, '\0');
  cached.read(sink.data(), static_cast<std::streamsize>(sink.size()));
  ASSERT_EQ(sink, data);
  for (char& c : data) c = static_cast<char>(~c);
  {
    std::fstream rewrite(image, std::ios::binary | std::ios::in | std::ios::out);
    rewrite.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  std::uint32_t delivered = 0;
  ASSERT_EQ(ReadVolumeSectorsToSpan(device, letter, 0, aligned, delivered), ReadOutcome::kOk);
  EXPECT_EQ(delivered, kBytes / 2);
  EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), Bytes(data)))
      << "the aligned read gave the cached bytes";
}

}  // namespace
}  // namespace rozodo::disk
