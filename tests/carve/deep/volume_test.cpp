// The deep pass's byte source over the device port (aligned sector reads, a block cache,
// unreadable sectors as counted zeros) against the same bytes in memory; and a rebuilt archive
// whose member count needs the ZIP64 end records.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "carve/deep/pass.h"
#include "carve/deep/writer.h"
#include "carve/deep_fixture.h"
#include "carve/read/volume_reader.h"
#include "support/memory_device.h"
#include "support/saved_files.h"

namespace rozodo::testing {
namespace {

TEST(DeepVolumeBytes, DeviceReadsMatchMemoryAcrossBlocksAndAtTheEnd) {
  // 1200 sectors: the last cache block is short. Blocks are filled a page at a time.
  auto bytes = std::make_shared<const core::ByteBuffer>(Pattern(1200));
  disk::MemoryDevice device;
  device.AddVolume('C', bytes);
  carve::DeviceVolumeReader onDevice(device, "C", 1200);
  carve::MemoryVolumeReader inMemory(bytes);
  ASSERT_EQ(onDevice.Size(), inMemory.Size());
  const struct {
    std::uint64_t at;
    std::size_t count;
  } reads[] = {{0, 10},
               {65530, 20},
               {1, 200000},
               {614390, 100},
               {614399, 1},
               {614400, 5},
               {70000, 0},
               {40001, 50000},
               {520000, 94400},
               // Pages read here and there, then a read over them and the holes between; one
               // that goes on where it ended, into the next block.
               {270000, 10},
               {282000, 300},
               {262144, 30000},
               {292144, 100000},
               {8192, 1}};
  // Read through the cache, and once (straight from the device where the read is large and
  // the cache does not hold it) by a reader of its own.
  for (const bool once : {false, true}) {
    carve::DeviceVolumeReader fresh(device, "C", 1200);
    for (const auto& r : reads) {
      core::ByteBuffer a(r.count, 0xAA);
      core::ByteBuffer b(r.count, 0xAA);
      const std::size_t n = once ? fresh.ReadOnce(r.at, a) : onDevice.ReadAt(r.at, a);
      EXPECT_EQ(n, inMemory.ReadAt(r.at, b)) << r.at;
      EXPECT_EQ(a, b) << r.at << (once ? " once" : "");
    }
    EXPECT_EQ(fresh.UnreadableBytes(), 0u);
  }
  EXPECT_EQ(onDevice.UnreadableBytes(), 0u);
}

TEST(DeepVolumeBytes, UnreadableSectorsComeBackAsCountedZeros) {
  auto bytes = std::make_shared<const core::ByteBuffer>(Pattern(256));
  disk::MemoryDevice device;
  device.AddVolume('C', bytes);
  device.faults().unreadableSectors = {{130, 131}};
  carve::DeviceVolumeReader volume(device, "C", 256);
  core::ByteBuffer out(4 * 512);
  ASSERT_EQ(volume.ReadAt(129 * 512, out), out.size());
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 512, bytes->begin() + 129 * 512));
  EXPECT_TRUE(
      std::all_of(out.begin() + 512, out.begin() + 1536, [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(out.begin() + 1536, out.end(), bytes->begin() + 132 * 512));
  EXPECT_EQ(volume.UnreadableBytes(), 2u * 512);
  // Read once, straight from the device: the same zeros, counted again.
  carve::DeviceVolumeReader straight(device, "C", 256);
  core::ByteBuffer large(100 * 512);
  ASSERT_EQ(straight.ReadOnce(100 * 512, large), large.size());
  EXPECT_TRUE(std::equal(large.begin(), large.begin() + 30 * 512, bytes->begin() + 100 * 512));
  EXPECT_TRUE(std::all_of(large.begin() + 30 * 512, large.begin() + 32 * 512,
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(straight.UnreadableBytes(), 2u * 512);

  // A volume that cannot be opened reads as zeros, all of them counted.
  disk::MemoryDevice gone;
  gone.AddVolume('C', bytes);
  gone.faults().failOpen = true;
  carve::DeviceVolumeReader missing(gone, "C", 256);
  core::ByteBuffer some(100, 1);
  EXPECT_EQ(missing.ReadAt(0, some), 100u);
  EXPECT_TRUE(std::all_of(some.begin(), some.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_GE(missing.UnreadableBytes(), 100u);
}

TEST(DeepVolumeBytes, DeepScanOnTheDeviceFindsWhatItFindsInMemory) {
  TempDir dir;
  ASSERT_EQ(Python(dir, std::string(kMakeMixedArchive) + kListMembers), 0);
  const core::ByteBuffer archive = FileBytes(dir.path() / "mixed.zip");
  const std::size_t n = ClusterCount(archive);
  core::ByteBuffer image = FillerVolume(128, 41);
  PutClusters(image, archive, n / 2, n - 1, 5);  // head and tail lost, out of order
  PutClusters(image, archive, 1, n / 2, 60);
  auto bytes = std::make_shared<const core::ByteBuffer>(image);
  disk::MemoryDevice device;
  device.AddVolume('C', bytes);
  carve::DeviceVolumeReader onDevice(device, "C", static_cast<std::int64_t>(image.size() / 512));
  carve::MemoryVolumeReader inMemory(bytes);
  const auto a = carve::DeepScan(onDevice, {});
  const auto b = carve::DeepScan(inMemory, {});
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].fragments, b[k].fragments);
    EXPECT_EQ(SavedNames(a[k]), SavedNames(b[k]));
  }
}

TEST(DeepWriter, ManyMembersGetZip64EndRecords) {
  TempDir dir;
  ASSERT_EQ(Python(dir, R"(
import os, sys, zipfile
d = sys.argv[1]
with zipfile.ZipFile(os.path.join(d, 'many.zip'), 'w', zipfile.ZIP_STORED) as z:
    for i in range(70000):
        z.writestr(zipfile.ZipInfo('m%05d' % i, (2020, 1, 1, 0, 0, 0)), b'%d' % i)
)"),
            0);
  const core::ByteBuffer zip = FileBytes(dir.path() / "many.zip");
  // The tail lost: a directory of the last few hundred members only, and no end records.
  core::ByteBuffer image(zip.size() + 8192, 0);
  std::copy_n(zip.begin(), zip.size() - 70000 * 30, image.begin() + 4096);
  DeepRun run = RunDeep(image);
  ASSERT_EQ(run.entries.size(), 1u);
  const carve::DeepEntry& e = run.entries[0];
  EXPECT_FALSE(e.intact);
  EXPECT_EQ(e.health.verified, 70000);
  const core::ByteBuffer tail = carve::RebuiltDirectory(e);
  const std::string zip64End("PK\x06\x06", 4);
  EXPECT_NE(std::search(tail.begin(), tail.end(), zip64End.begin(), zip64End.end()), tail.end());
  const auto file = SaveDeep(*run.volume, e, dir, "many-out.zip");
  const ZipCheck check = CheckWithZipfile(file);
  EXPECT_TRUE(check.opens && check.allGood);
  EXPECT_EQ(check.good.size(), 70000u);
}

}  // namespace
}  // namespace rozodo::testing
