/*
 * Checks the path from a sector number to bytes in a buffer, first the number arithmetic alone,
 * then whole reads against an in-memory device. A sector number becomes a byte position, which is
 * split into the low and high 32-bit halves used for positioning. The read tests then open,
 * position, read and close through MemoryDevice, whose call log and fault switches show what the
 * reader did. Only a failed open leaves the result empty; after an open, the buffer keeps the
 * requested size and is zero where no data arrived.
 */
#include "disk/sector_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/memory_device.h"

namespace rozodo::disk {
namespace {

// Fills each sector with its number plus one, so sector 16 holds 17 and no sector in these tests
// looks like zero fill. The value is one byte and wraps to 0 at sector 255, so keep the devices
// smaller than that.
core::ByteBuffer Numbered(std::size_t sectors) {
  core::ByteBuffer bytes(sectors * 512);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i / 512 + 1);
  return bytes;
}

TEST(BinaryText, MatchesTheDigitRoutines) {
  EXPECT_EQ(ToBinaryText(0), "0");
  EXPECT_EQ(ToBinaryText(1), "1");
  EXPECT_EQ(ToBinaryText(2), "10");
  EXPECT_EQ(ToBinaryText(512), "1000000000");
  EXPECT_EQ(ToBinaryText(-5), "1");
  EXPECT_EQ(BinaryTextValue(std::string(31, '0') + "1"), 1u);
  EXPECT_EQ(BinaryTextValue(std::string(32, '1')), 4294967295u);
  EXPECT_EQ(BinaryTextValue("1"), 2147483648u);  // a short text is weighted from the left
}

TEST(SplitByteOffset, GivesTheHalvesOfTheSectorPosition) {
  struct Case {
    std::int64_t sector;
    std::uint32_t low;
    std::uint32_t high;
  };
  // Sector 2^23 - 1 starts at 2^32 - 512, the last sector position that fits the low half; the
  // next one carries into the high half. Negative sectors and positions from 2^63 up all collapse
  // to low 1, high 0.
  const Case cases[] = {
      {0, 0, 0},
      {(1LL << 23) - 1, 4294966784u, 0},
      {1LL << 23, 0, 1},
      {123456789012LL, static_cast<std::uint32_t>((123456789012LL * 512) & 0xFFFFFFFF),
       static_cast<std::uint32_t>((123456789012LL * 512) >> 32)},
      {-1, 1, 0},
      {std::numeric_limits<std::int64_t>::min(), 1, 0},
      {1LL << 54, 1, 0},  // the byte position passes 2^63
      {std::numeric_limits<std::int64_t>::max(), 1, 0},
  };
  for (const Case& c : cases) {
    const OffsetHalves halves = SplitByteOffset(SectorBytePosition(c.sector));
    EXPECT_EQ(halves.low, c.low) << c.sector;
    EXPECT_EQ(halves.high, c.high) << c.sector;
  }
  // An odd sector beyond 2^53 is read at its nearest double.
  const std::int64_t odd = (1LL << 53) + 1;
  // 2^53 + 1 has no double of its own and rounds to 2^53; times 512 that is 2^62, so the high half
  // is 2^30.
  const auto expected = static_cast<std::uint64_t>(static_cast<double>(odd)) * 512;
  EXPECT_EQ(SplitByteOffset(SectorBytePosition(odd)).high, expected >> 32);
}

TEST(ReadVolumeSectors, ReadsOpensReadOnlyAndClosesEveryTime) {
  MemoryDevice device;
  device.AddVolume('D', Numbered(40));
  const SectorRead read = ReadVolumeSectorsReported(device, "D", 16, 8192);
  ASSERT_EQ(read.bytes.size(), 8192u);
  EXPECT_EQ(read.outcome, ReadOutcome::kOk);
  EXPECT_EQ(read.bytes[0], 17);
  EXPECT_EQ(read.bytes[8191], 32);
  EXPECT_EQ(device.calls().openedPaths.back(), "\\\\.\\D:");
  EXPECT_EQ(device.calls().openAccess.back(), kGenericRead);
  EXPECT_EQ(device.openHandles(), 0);
}

TEST(ReadVolumeSectors, FollowsTheBufferContractOnFailures) {
  MemoryDevice device;
  device.AddVolume('D', Numbered(20));
  device.AddPhysicalDrive(0, Numbered(4));

  // No such volume or drive (-1 included): empty.
  EXPECT_TRUE(ReadVolumeSectors(device, "Q", 0, 8192).empty());
  EXPECT_TRUE(ReadDiskSectors(device, -1, 0, 512).empty());
  EXPECT_EQ(ReadDiskSectorsReported(device, 7, 0, 512).outcome, ReadOutcome::kNotOpened);
  EXPECT_EQ(device.calls().openedPaths.back(), "\\\\.\\PhysicalDrive7");

  // A negative start sector is positioned at byte 1, where a raw read fails: all zeros.
  const SectorRead negative = ReadVolumeSectorsReported(device, "D", -3, 8192);
  EXPECT_EQ(negative.outcome, ReadOutcome::kReadFailed);
  EXPECT_EQ(negative.bytes, core::ByteBuffer(8192, 0));

  // Past the end: what the device has, zeros after.
  const SectorRead tail = ReadVolumeSectorsReported(device, "D", 18, 8192);
  EXPECT_EQ(tail.outcome, ReadOutcome::kShortRead);
  ASSERT_EQ(tail.bytes.size(), 8192u);
  // Only sectors 18 and 19 exist here, so 1024 of the 8192 bytes are data.
  EXPECT_EQ(tail.bytes[1023], 20);
  EXPECT_EQ(tail.bytes[1024], 0);
  EXPECT_EQ(tail.bytes[8191], 0);

  // Sector 2 holds 3s, so an all-zero result shows that nothing was read from a wrong position.
  device.faults().failPosition = true;
  const SectorRead unpositioned = ReadVolumeSectorsReported(device, "D", 2, 1024);
  EXPECT_EQ(unpositioned.outcome, ReadOutcome::kPositionFailed);
  EXPECT_EQ(unpositioned.bytes, core::ByteBuffer(1024, 0));
  EXPECT_EQ(device.openHandles(), 0);
}

TEST(ReadVolumeSectorsInto, ReusesTheBufferAndZeroesOnlyWhatDidNotArrive) {
  MemoryDevice device;
  device.AddVolume('E', Numbered(3));
  // The 0xEE fill makes any byte that is neither read nor zeroed stand out.
  core::ByteBuffer buffer(2048, 0xEE);
  EXPECT_EQ(ReadVolumeSectorsInto(device, "E", 1, 2048, buffer), ReadOutcome::kShortRead);
  ASSERT_EQ(buffer.size(), 2048u);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(buffer[1023], 3);
  EXPECT_EQ(buffer[1024], 0);
  // The buffer still holds the previous read; a failed open must clear it, or old data would pass
  // for new.
  EXPECT_EQ(ReadVolumeSectorsInto(device, "Z", 0, 2048, buffer), ReadOutcome::kNotOpened);
  EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace rozodo::disk
