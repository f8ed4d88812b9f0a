#include "carve/read/block_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "disk/sector_reader.h"
#include "support/memory_device.h"

namespace rozodo::carve {
namespace {

core::ByteBuffer Numbered(std::size_t sectors) {
  core::ByteBuffer bytes(sectors * 512);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 512);
  return bytes;
}

TEST(BlockReader, ServesBlocksInsideTheChunkFromMemoryWithTheDevicesBytes) {
  const core::ByteBuffer image = Numbered(100);
  disk::MemoryDevice device;
  device.AddVolume('C', image);
  // The chunk in memory holds sectors 20 to 59.
  const core::ByteView chunk = core::ByteView(image).subspan(20 * 512, 40 * 512);
  BlockReader reader(device, "C", 100);
  reader.SetChunk(chunk, 20);

  const struct {
    std::int64_t sector;
    bool fromDevice;
  } cases[] = {{20, false}, {44, false}, {45, true}, {19, true}, {70, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sector);
    const std::int64_t readsBefore = reader.deviceReads();
    const core::ByteView block = reader.Block(c.sector);
    const core::ByteBuffer expected = disk::ReadVolumeSectors(device, "C", c.sector, 8192);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), expected.begin(), expected.end()));
    EXPECT_EQ(reader.deviceReads() - readsBefore, c.fromDevice ? 1 : 0);
  }

  // Pieces come from the chunk, else from the last device block when they lie in it.
  const std::int64_t readsBefore = reader.deviceReads();
  const core::ByteView piece = reader.Piece(70 * 512 + 3000, 46);
  ASSERT_EQ(piece.size(), 46u);
  EXPECT_EQ(piece[0], image[70 * 512 + 3000]);
  reader.Piece(30 * 512 + 7, 46);
  EXPECT_EQ(reader.deviceReads(), readsBefore);
  reader.Piece(90 * 512, 46);
  EXPECT_EQ(reader.deviceReads(), readsBefore + 1);
  EXPECT_EQ(reader.failures(), 0);
}

// Where the chunk read delivered nothing, the chunk holds zeros that the device never gave:
// a block touching such a sector is read from the device, as the walk reads it.
TEST(BlockReader, ServesFromTheChunkOnlyWhatTheChunkReadDelivered) {
  const core::ByteBuffer image = Numbered(100);
  disk::MemoryDevice device;
  device.AddVolume('C', image);
  core::ByteBuffer chunk(image.begin(), image.begin() + 80 * 512);
  std::fill(chunk.begin() + 50 * 512, chunk.begin() + 51 * 512, 0);  // sector 50 not delivered
  BlockReader reader(device, "C", 100);
  reader.SetChunk(chunk, 0, {{50, 1}});

  const struct {
    std::int64_t sector;
    bool fromDevice;
  } cases[] = {{34, false}, {35, true}, {40, true}, {50, true}, {51, false}, {64, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sector);
    const std::int64_t readsBefore = reader.deviceReads();
    const core::ByteView block = reader.Block(c.sector);
    ASSERT_EQ(block.size(), 8192u);
    EXPECT_EQ(reader.deviceReads() - readsBefore, c.fromDevice ? 1 : 0);
    // The device gives sector 50 here, so every block has the volume's own bytes.
    EXPECT_TRUE(std::equal(block.begin(), block.end(), image.begin() + c.sector * 512));
  }
  EXPECT_EQ(reader.Piece(50 * 512 + 10, 46)[0], image[50 * 512 + 10]);
}

TEST(BlockReader, CountsFailedReadsButNotTheVolumesEnd) {
  disk::MemoryDevice device;
  device.AddVolume('C', Numbered(100));
  device.faults().unreadableSectors.push_back({50, 50});
  BlockReader reader(device, "C", 100);
  reader.Block(40);  // reaches the unreadable sector
  reader.Block(90);  // short: the volume ends at sector 100
  reader.Block(10);
  EXPECT_EQ(reader.failures(), 1);

  device.faults().failOpen = true;
  EXPECT_TRUE(reader.Block(10).empty());
  EXPECT_EQ(reader.failures(), 2);
}

}  // namespace
}  // namespace rozodo::carve
