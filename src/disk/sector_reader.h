#pragma once
// Reads of whole sectors from a volume ("\\.\X:") or a physical drive ("\\.\PhysicalDriveN").
// Each call opens, positions, reads once and closes: no handle outlives a call.
// Buffer contract: empty when the device could not be opened; otherwise exactly the requested
// length, zero wherever the device delivered nothing.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/byte_buffer.h"
#include "core/constants.h"
#include "disk/device_port.h"

namespace rozodo::disk {

// What happened to a read, for callers that tell the user about failures.
enum class ReadOutcome {
  kOk,              // every byte delivered
  kNotOpened,       // device missing or access refused: the buffer is empty
  kPositionFailed,  // positioning failed: zero-filled
  kReadFailed,      // the read itself failed: zero wherever nothing arrived
  kShortRead,       // fewer bytes than asked (end of the device): zero-filled tail
};

struct SectorRead {
  core::ByteBuffer bytes;
  ReadOutcome outcome = ReadOutcome::kOk;
};

std::string VolumePath(std::string_view driveLetter);
std::string PhysicalDrivePath(std::int32_t driveNumber);

core::ByteBuffer ReadVolumeSectors(DevicePort& port, std::string_view driveLetter,
                                   std::int64_t startSector, std::uint32_t byteCount);
core::ByteBuffer ReadDiskSectors(DevicePort& port, std::int32_t driveNumber,
                                 std::int64_t startSector, std::uint32_t byteCount);

// The same reads, telling what happened.
SectorRead ReadVolumeSectorsReported(DevicePort& port, std::string_view driveLetter,
                                     std::int64_t startSector, std::uint32_t byteCount);
SectorRead ReadDiskSectorsReported(DevicePort& port, std::int32_t driveNumber,
                                   std::int64_t startSector, std::uint32_t byteCount);

// Reads into a caller's buffer, so a scan can reuse one chunk buffer instead of allocating
// 51 MB per chunk. The buffer is resized to `byteCount` (to 0 when the device is not opened).
ReadOutcome ReadVolumeSectorsInto(DevicePort& port, std::string_view driveLetter,
                                  std::int64_t startSector, std::uint32_t byteCount,
                                  core::ByteBuffer& buffer);

// Reads into a caller's span (a window of a larger buffer). `delivered` tells how many leading
// bytes came from the device, so a caller can read on past a bad sector instead of losing the
// rest of the span; everything after them is zeroed, also when the device is not opened. The
// span must be shorter than 4 GiB.
ReadOutcome ReadVolumeSectorsToSpan(DevicePort& port, std::string_view driveLetter,
                                    std::int64_t startSector, std::span<std::uint8_t> buffer,
                                    std::uint32_t& delivered);

// The sectors in place, without a copy, when the device can give them so (an image file whose
// pages there are all cached; see DevicePort::MapCachedBytes); nothing otherwise, and nothing is
// counted or recorded as a failure then: the caller reads them. Opens, positions and closes as a
// read does.
MappedBytesPtr MapCachedVolumeSectors(DevicePort& port, std::string_view driveLetter,
                                      std::int64_t startSector, std::uint32_t byteCount);

// Low and high 32-bit halves of a byte position, as handed to SetFilePointer.
struct OffsetHalves {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
};

// Byte position of a start sector: formed in double precision, truncated; a product beyond
// the signed 64-bit range gives the most negative value.
std::int64_t SectorBytePosition(std::int64_t startSector);
OffsetHalves SplitByteOffset(std::int64_t bytePosition);
std::string ToBinaryText(std::int64_t value);
std::uint32_t BinaryTextValue(std::string_view text);

}  // namespace rozodo::disk
