#include "disk/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "core/scan_state.h"
#include "support/memory_device.h"

namespace rozodo::disk {
namespace {

struct Entry {
  std::uint8_t type = 0;
  std::uint32_t count = 0;
};

// A boot record sector with the four entries given (type and sector count only).
core::ByteBuffer BootRecord(const std::array<Entry, 4>& entries) {
  core::ByteBuffer sector(512, 0);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t at = 446 + 16 * i;
    sector[at + 4] = entries[i].type;
    for (std::size_t b = 0; b < 4; ++b) sector[at + 12 + b] = (entries[i].count >> (8 * b)) & 0xFF;
  }
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

void Place(core::ByteBuffer& disk, std::int64_t sector, const core::ByteBuffer& record) {
  std::copy(record.begin(), record.end(), disk.begin() + sector * 512);
}

constexpr std::uint32_t kN1 = 100;  // partition 1
constexpr std::uint32_t kL1 = 40;   // first logical partition
constexpr std::uint32_t kL2 = 30;   // second logical partition

// Physical drive 0 laid out as the chain expects: partition 1, then an extended partition
// whose boot records sit at N1 + 63 and N1 + 63 + L1 + 63. Volumes D..H live on it and report
// no size of their own, so their sizes must come from the partition table.
MemoryDevice ChainDrive(const std::array<Entry, 4>& mbr) {
  core::ByteBuffer disk(400 * 512, 0);
  Place(disk, 0, BootRecord(mbr));
  Place(disk, kN1 + 63, BootRecord({Entry{0x07, kL1}, Entry{0x05, 999}, {}, {}}));
  Place(disk, kN1 + 63 + kL1 + 63, BootRecord({Entry{0x07, kL2}, {}, {}, {}}));
  MemoryDevice device;
  device.AddPhysicalDrive(0, std::move(disk));
  for (char letter : std::string("DEFGH")) {
    device.AddVolume(letter, core::ByteBuffer(512), 0);
    device.SetReportedTotalBytes(letter, 0);
  }
  device.AddVolume('C', core::ByteBuffer(512), 1);  // another drive's volume, before D
  return device;
}

TEST(PartitionTableSectorCount, FollowsTheTableOfTheVolumesDrive) {
  const std::array<Entry, 4> extended{Entry{0x07, kN1}, Entry{0x0F, 5000}, {}, {}};
  const std::array<Entry, 4> extendedAndPrimary3{
      Entry{0x07, kN1}, Entry{0x0F, 5000}, Entry{0x07, 77}, {}};
  const std::array<Entry, 4> type05{Entry{0x07, kN1}, Entry{0x05, 500}, {}, {}};
  const std::array<Entry, 4> fourPrimaries{Entry{0x07, kN1}, Entry{0x07, 11}, Entry{0x07, 22},
                                           Entry{0x07, 33}};
  const std::array<Entry, 4> huge{Entry{0x07, 0xFFFFFFF0u}, Entry{0x07, 0x80000000u}, {}, {}};
  struct Case {
    const char* what;
    std::array<Entry, 4> mbr;
    std::string letter;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"partition 1", extended, "D", kN1},
      {"first logical", extended, "E", kL1},
      {"second logical", extended, "F", kL2},
      {"primary entry 3 wins over the chain", extendedAndPrimary3, "F", 77},
      {"logical before primary entry 3", extendedAndPrimary3, "E", kL1},
      {"type 05 is not walked", type05, "E", 500},
      {"type 05, empty entry 3", type05, "F", 0},
      {"ord 4", fourPrimaries, "G", 33},
      {"ord 5 without an extended entry", fourPrimaries, "H", 0},
      {"count of 2^32 - 16", huge, "D", 4294967280LL},
      {"count of 2^31", huge, "E", 2147483648LL},
  };
  for (const Case& c : cases) {
    MemoryDevice device = ChainDrive(c.mbr);
    std::string letter = c.letter;
    EXPECT_EQ(PartitionTableSectorCount(device, letter).sectors, c.expected) << c.what;
    EXPECT_EQ(VolumeSectorCount(device, letter).sectors, c.expected) << c.what;
    EXPECT_EQ(device.openHandles(), 0) << c.what;
  }
}

TEST(PartitionTableSectorCount, ReadsTheExtendedRecordsWhereTheChainPutsThem) {
  MemoryDevice device = ChainDrive({Entry{0x07, kN1}, Entry{0x0F, 5000}, {}, {}});
  std::string letter = "F";
  PartitionTableSectorCount(device, letter);
  const std::vector<std::int64_t> expected{0, (kN1 + 63) * 512, (kN1 + 63 + kL1 + 63) * 512};
  EXPECT_EQ(device.calls().readPositions, expected);
}

TEST(PartitionTableSectorCount, AnUnreadableExtendedRecordCountsAsZeroAndTheChainGoesOn) {
  MemoryDevice device = ChainDrive({Entry{0x07, kN1}, Entry{0x0F, 5000}, {}, {}});
  device.faults().unreadableSectors = {{kN1 + 63, kN1 + 63}};
  std::string letter = "F";
  // The first record gives 0, so the second is looked for 63 sectors further: nothing there.
  EXPECT_EQ(PartitionTableSectorCount(device, letter).sectors, 0);
  EXPECT_EQ(device.calls().readPositions.back(), (kN1 + 63 + 63) * 512);
}

TEST(VolumeSectorCount, TakesTheFileSystemSizeAndReadsNoTable) {
  MemoryDevice device = ChainDrive({Entry{0x07, kN1}, Entry{0x0F, 5000}, {}, {}});
  device.SetReportedTotalBytes('D', 7 * 512 + 511);
  std::string letter = "D";
  EXPECT_EQ(VolumeSectorCount(device, letter).sectors, 7);
  EXPECT_EQ(device.calls().reads, 0);
}

TEST(PartitionOrdinal, CountsTheLettersFromBOnTheSameDrive) {
  MemoryDevice device = ChainDrive({Entry{0x07, kN1}, Entry{0x0F, 5000}, {}, {}});
  device.AddVolume('A', core::ByteBuffer(512), 0);
  device.SetReportedTotalBytes('A', 0);
  std::string a = "A";
  EXPECT_EQ(PartitionOrdinal(device, a).ordinal, -1);  // A is never among the letters counted
  EXPECT_EQ(VolumeSectorCount(device, a).sectors, 0);  // so the table gives nothing for it either

  // A lower-case letter matches in upper case once a letter on its drive is met; the query
  // itself changes nothing, it tells that the letter is to be taken in upper case.
  const std::string lower = "f";
  EXPECT_EQ(PartitionOrdinal(device, lower).ordinal, 3);  // D, E, F; C is on drive 1
  EXPECT_TRUE(PartitionOrdinal(device, lower).upperCased);
  EXPECT_EQ(lower, "f");
  EXPECT_TRUE(VolumeSectorCount(device, lower).upperCased);
}

TEST(PartitionOrdinal, AFailingNumberQueryCountsEveryOtherFailingLetter) {
  MemoryDevice device;
  device.AddVolume('C', core::ByteBuffer(512), 0);
  device.AddVolume('E', core::ByteBuffer(512), -1);  // its number query fails
  device.SetReportedTotalBytes('E', 0);
  device.AddPhysicalDrive(0, BootRecord({Entry{0x07, 1234}, {}, {}, {}}));
  std::string letter = "E";
  EXPECT_EQ(VolumeDiskNumber(device, letter), -1);
  EXPECT_EQ(PartitionOrdinal(device, letter).ordinal, 3);  // B, D (no volume) and E itself
  device.ResetCalls();
  EXPECT_EQ(VolumeSectorCount(device, letter).sectors, 0);
  const auto& paths = device.calls().openedPaths;
  EXPECT_NE(std::find(paths.begin(), paths.end(), "\\\\.\\PhysicalDrive-1"), paths.end());
}

TEST(VolumeDiskNumber, AsksForWriteAccessAndClosesWhatItOpened) {
  MemoryDevice device;
  device.AddVolume('D', core::ByteBuffer(512), 4);
  EXPECT_EQ(VolumeDiskNumber(device, "D"), 4);
  EXPECT_EQ(VolumeDiskNumber(device, "Q"), -1);
  ASSERT_EQ(device.calls().openAccess.size(), 2u);
  EXPECT_EQ(device.calls().openAccess[0], kGenericWrite);
  EXPECT_EQ(device.calls().openedPaths[0], "\\\\.\\D:");
  EXPECT_EQ(device.calls().closes, 1);
  device.faults().failDeviceNumber = true;
  EXPECT_EQ(VolumeDiskNumber(device, "D"), -1);
  EXPECT_EQ(device.openHandles(), 0);
}

class FixedDrive : public DriveSource {
 public:
  explicit FixedDrive(std::string letter) : letter_(std::move(letter)) {}
  std::string SelectedDriveLetter() override { return letter_; }

 private:
  std::string letter_;
};

TEST(SelectDrive, TakesTheLetterUpperCasedWithItsSectorsAndRewinds) {
  MemoryDevice device = ChainDrive({Entry{0x07, kN1}, Entry{0x0F, 5000}, {}, {}});
  core::ScanState state;
  state.DriveLetter = "C";
  state.CurrentSector = 12345;
  state.TotalSectors = 99;
  FixedDrive source("e");
  SelectDrive(state, device, source);
  EXPECT_EQ(state.DriveLetter, "E");
  EXPECT_EQ(state.TotalSectors, kL1);
  EXPECT_EQ(state.CurrentSector, 0);

  // A volume whose size is reported never reaches the partition table: the letter stays as the
  // drive box gave it.
  device.SetReportedTotalBytes('E', 512 * 9);
  SelectDrive(state, device, source);
  EXPECT_EQ(state.DriveLetter, "e");
  EXPECT_EQ(state.TotalSectors, 9);
}

}  // namespace
}  // namespace rozodo::disk
