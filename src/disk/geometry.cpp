// Volume geometry: the volume's own size first; when that is unknown, the partition table on
// the physical drive that holds it. Boot record fields are read as hex text, as everywhere
// else raw fields are.
#include "disk/geometry.h"

#include <cctype>
#include <string_view>

#include "convert/field_value.h"
#include "convert/hex_text.h"
#include "core/constants.h"
#include "core/truncated_quotient.h"
#include "disk/sector_reader.h"

namespace rozodo::disk {

namespace {

constexpr std::string_view kOrdinalLetters = "BCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t kTailChars =
    132;  // the last 66 bytes of a boot record: 4 entries + signature
constexpr std::size_t kEntryChars = 32;
constexpr std::size_t kTypeChars = 8;     // entry offset 4
constexpr std::size_t kCountChars = 24;   // entry offset 12
constexpr std::int64_t kLogicalGap = 63;  // a logical partition starts 63 sectors after its record

// The tail text of a boot record sector; empty when the drive could not be opened.
std::string TailText(const core::ByteBuffer& sector) {
  const std::string hex = convert::HexOfBytes(sector);
  return hex.size() > kTailChars ? hex.substr(hex.size() - kTailChars) : hex;
}

std::string_view Cut(std::string_view text, std::size_t at, std::size_t length) {
  return at < text.size() ? text.substr(at, length) : std::string_view{};
}

// `entry` 1..4.
std::string_view TypeText(std::string_view tail, int entry) {
  return Cut(tail, static_cast<std::size_t>(entry - 1) * kEntryChars + kTypeChars, 2);
}

// The exact unsigned value of the 4-byte count, so partitions of 2^31 sectors (1 TiB) and
// more are counted right.
std::int64_t CountOf(std::string_view tail, int entry) {
  return convert::LittleEndianFieldValue(
      Cut(tail, static_cast<std::size_t>(entry - 1) * kEntryChars + kCountChars, 8));
}

std::string BootRecordTail(DevicePort& port, std::int32_t disk, std::int64_t sector) {
  return TailText(ReadDiskSectors(port, disk, sector, core::kDiskSectorBytes));
}

}  // namespace

std::int32_t VolumeDiskNumber(DevicePort& port, const std::string& driveLetter) {
  // Write access as the platform wants for this query; no port ever opens for writing.
  const DeviceHandle handle =
      port.CreateFileA(VolumePath(driveLetter), kGenericWrite, kFileShareRead | kFileShareWrite,
                       kOpenExisting, kFileAttributeNormal);
  StorageDeviceNumber answer;
  std::uint32_t returned = 0;
  const bool ok = port.DeviceIoControl(handle, kIoctlStorageGetDeviceNumber, nullptr, 0, &answer,
                                       sizeof answer, &returned);
  if (handle != kInvalidHandleValue) port.CloseHandle(handle);
  return ok ? static_cast<std::int32_t>(answer.DeviceNumber) : -1;
}

PartitionOrdinalResult PartitionOrdinal(DevicePort& port, const std::string& driveLetter) {
  const std::int32_t target = VolumeDiskNumber(port, driveLetter);
  std::string upper = driveLetter;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  PartitionOrdinalResult result;
  std::int32_t count = -1;
  for (char letter : kOrdinalLetters) {
    const std::string candidate(1, letter);
    if (VolumeDiskNumber(port, candidate) != target) continue;
    ++count;
    // From the first letter on the same drive on, the letter is compared in upper case.
    result.upperCased = true;
    if (candidate == upper) {
      result.ordinal = count + 1;
      return result;
    }
  }
  return result;
}

std::int64_t VolumeTotalBytes(DevicePort& port, const std::string& driveLetter) {
  std::uint64_t freeToCaller = 0, totalBytes = 0, totalFree = 0;
  port.GetDiskFreeSpaceExA(driveLetter + ":", &freeToCaller, &totalBytes, &totalFree);
  return static_cast<std::int64_t>(totalBytes);
}

SectorCountResult VolumeSectorCount(DevicePort& port, const std::string& driveLetter) {
  const std::int64_t sectors =
      core::TruncatedQuotient(VolumeTotalBytes(port, driveLetter), core::kSectorBytes);
  if (sectors == 0) return PartitionTableSectorCount(port, driveLetter);
  return {sectors, false};
}

SectorCountResult PartitionTableSectorCount(DevicePort& port, const std::string& driveLetter) {
  const std::int32_t disk = VolumeDiskNumber(port, driveLetter);
  const std::string mbr = BootRecordTail(port, disk, 0);
  const PartitionOrdinalResult ordinal = PartitionOrdinal(port, driveLetter);
  const std::int32_t ord = ordinal.ordinal;
  std::int64_t result = 0;
  std::int64_t pos = 0;

  // Logical partitions, assuming the packed layout: partition 1 from sector 63, the extended
  // partition right after it, each logical partition 63 sectors after its boot record.
  if (TypeText(mbr, 2) == "0F") {
    std::string tail = mbr;
    for (std::int32_t pass = 1; pass <= ord - 1; ++pass) {
      pos += CountOf(tail, 1) + kLogicalGap;
      tail = BootRecordTail(port, disk, pos);
      result = CountOf(tail, 1);
    }
  }

  if (ord == 1 && TypeText(mbr, 1) != "0F") result = CountOf(mbr, 1);
  if (ord == 2 && TypeText(mbr, 2) != "0F") result = CountOf(mbr, 2);
  if (ord == 3 && TypeText(mbr, 3) != "0F" && TypeText(mbr, 3) != "00") result = CountOf(mbr, 3);
  if (ord == 4 && TypeText(mbr, 4) != "0F" && TypeText(mbr, 4) != "00") result = CountOf(mbr, 4);
  return {result, ordinal.upperCased};
}

void SelectDrive(core::ScanState& state, DevicePort& port, DriveSource& source) {
  state.DriveLetter = source.SelectedDriveLetter();
  const SectorCountResult count = VolumeSectorCount(port, state.DriveLetter);
  if (count.upperCased) {
    for (char& c : state.DriveLetter) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  state.TotalSectors = count.sectors;
  state.CurrentSector = 0;
}

}  // namespace rozodo::disk
