/*
 * Turns a start sector and a length into one open, position, read and close on a DevicePort. The
 * public reads build a device path and go through ReadOnce, which relies on OpenAt for the handle
 * and the position; they then zero what the device did not deliver. MapCachedVolumeSectors shares
 * OpenAt but asks for a mapping instead of copying. The byte position passes through doubles and a
 * text of binary digits before it becomes the two halves that SetFilePointer takes. No state is
 * kept between calls.
 */
#include "disk/sector_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace rozodo::disk {

namespace {

// Sharing writes too lets the open succeed while another program holds the device open for
// writing.
constexpr std::uint32_t kReadShare = kFileShareRead | kFileShareWrite;

// Opens `path` for reading and moves to `startSector`: the handle, kInvalidHandleValue when
// the device cannot be opened; `positioned` tells whether the move worked.
DeviceHandle OpenAt(DevicePort& port, const std::string& path, std::int64_t startSector,
                    bool& positioned) {
  positioned = false;
  const DeviceHandle handle = port.CreateFileA(path, kGenericRead, kReadShare, kOpenExisting, 0);
  if (handle == kInvalidHandleValue) return handle;
  const OffsetHalves halves = SplitByteOffset(SectorBytePosition(startSector));
  // The casts keep the bit patterns. As a high half is passed, bit 31 of the low half is part of
  // the position, not a sign: 0x180000000 goes over as high 1 and low 0x80000000.
  auto high = static_cast<std::int32_t>(halves.high);
  positioned = port.SetFilePointer(handle, static_cast<std::int32_t>(halves.low), &high,
                                   kFileBegin) != kInvalidSetFilePointer;
  return handle;
}

// Opens, positions, reads once into `buffer` (already `count` long) and closes.
// `delivered` receives how many leading bytes came from the device.
ReadOutcome ReadOnce(DevicePort& port, const std::string& path, std::int64_t startSector,
                     std::span<std::uint8_t> buffer, std::uint32_t& delivered) {
  delivered = 0;
  bool positioned = false;
  const DeviceHandle handle = OpenAt(port, path, startSector, positioned);
  if (handle == kInvalidHandleValue) return ReadOutcome::kNotOpened;

  ReadOutcome outcome = ReadOutcome::kOk;
  if (!positioned) {
    // Reading anyway would read from wherever the device was left: keep the zeros instead.
    outcome = ReadOutcome::kPositionFailed;
  } else {
    const auto count = static_cast<std::uint32_t>(buffer.size());
    // A read may deliver fewer bytes than asked and still succeed; only one that delivers
    // nothing has met the end of the device. Stopping at the first short read would zero
    // sectors that can be read.
    while (outcome == ReadOutcome::kOk && delivered < count) {
      // Each pass goes on where the last one left the device's pointer. With 512-byte sectors and
      // 4096 bytes asked, a first 1024 leads to a request for 3072; if that brings 700, the total
      // of 1724 is off a sector boundary and the loop ends as a short read.
      std::uint32_t got = 0;
      const bool ok = port.ReadFile(handle, buffer.data() + delivered, count - delivered, &got);
      // Added before `ok` is looked at, so bytes that came ahead of a failure are kept. The clamp
      // holds `delivered` within the buffer, since callers start their zero fill there.
      delivered += std::min(got, count - delivered);
      if (!ok) {
        outcome = ReadOutcome::kReadFailed;
      } else if (got == 0 || delivered % core::kSectorBytes != 0) {
        // Nothing more, or a tail off a sector boundary where no further read can start.
        if (delivered < count) outcome = ReadOutcome::kShortRead;
      }
    }
  }
  port.CloseHandle(handle);
  return outcome;
}

SectorRead ReadReported(DevicePort& port, const std::string& path, std::int64_t startSector,
                        std::uint32_t byteCount) {
  SectorRead result;
  result.bytes.resize(byteCount);
  std::uint32_t delivered = 0;
  result.outcome = ReadOnce(port, path, startSector, result.bytes, delivered);
  if (result.outcome == ReadOutcome::kNotOpened) {
    result.bytes.clear();
  } else {
    // Also clears bytes the port may have written beyond the count it reported.
    std::fill(result.bytes.begin() + delivered, result.bytes.end(), 0);
  }
  return result;
}

}  // namespace

// Takes the letter without its colon: "E" gives "\\.\E:".
std::string VolumePath(std::string_view driveLetter) {
  return std::string("\\\\.\\") + std::string(driveLetter) + ":";
}

std::string PhysicalDrivePath(std::int32_t driveNumber) {
  return "\\\\.\\PhysicalDrive" + std::to_string(driveNumber);
}

SectorRead ReadVolumeSectorsReported(DevicePort& port, std::string_view driveLetter,
                                     std::int64_t startSector, std::uint32_t byteCount) {
  return ReadReported(port, VolumePath(driveLetter), startSector, byteCount);
}

SectorRead ReadDiskSectorsReported(DevicePort& port, std::int32_t driveNumber,
                                   std::int64_t startSector, std::uint32_t byteCount) {
  return ReadReported(port, PhysicalDrivePath(driveNumber), startSector, byteCount);
}

// Drops the outcome, so zeros from a failed read look the same as zeros on the disk; use the
// reported form where that matters.
core::ByteBuffer ReadVolumeSectors(DevicePort& port, std::string_view driveLetter,
                                   std::int64_t startSector, std::uint32_t byteCount) {
  return ReadVolumeSectorsReported(port, driveLetter, startSector, byteCount).bytes;
}

core::ByteBuffer ReadDiskSectors(DevicePort& port, std::int32_t driveNumber,
                                 std::int64_t startSector, std::uint32_t byteCount) {
  return ReadDiskSectorsReported(port, driveNumber, startSector, byteCount).bytes;
}

ReadOutcome ReadVolumeSectorsInto(DevicePort& port, std::string_view driveLetter,
                                  std::int64_t startSector, std::uint32_t byteCount,
                                  core::ByteBuffer& buffer) {
  buffer.resize(byteCount);  // no fresh zeroing of a reused buffer: only the undelivered tail
  std::uint32_t delivered = 0;
  const ReadOutcome outcome =
      ReadOnce(port, VolumePath(driveLetter), startSector, buffer, delivered);
  if (outcome == ReadOutcome::kNotOpened) {
    buffer.clear();
  } else {
    // Without this, bytes of the previous chunk would pass for data of this one.
    std::fill(buffer.begin() + delivered, buffer.end(), 0);
  }
  return outcome;
}

MappedBytesPtr MapCachedVolumeSectors(DevicePort& port, std::string_view driveLetter,
                                      std::int64_t startSector, std::uint32_t byteCount) {
  bool positioned = false;
  const DeviceHandle handle = OpenAt(port, VolumePath(driveLetter), startSector, positioned);
  if (handle == kInvalidHandleValue) return nullptr;
  MappedBytesPtr mapped = positioned ? port.MapCachedBytes(handle, byteCount) : nullptr;
  // The mapping is handed out after its handle is closed, so it must not depend on the handle
  // staying open.
  port.CloseHandle(handle);
  return mapped;
}

// The span cannot shrink to show a failed open: it comes back all zeros with `delivered` 0, and
// the outcome alone tells that from a failed position.
ReadOutcome ReadVolumeSectorsToSpan(DevicePort& port, std::string_view driveLetter,
                                    std::int64_t startSector, std::span<std::uint8_t> buffer,
                                    std::uint32_t& delivered) {
  const ReadOutcome outcome =
      ReadOnce(port, VolumePath(driveLetter), startSector, buffer, delivered);
  std::fill(buffer.begin() + delivered, buffer.end(), 0);
  return outcome;
}

std::int64_t SectorBytePosition(std::int64_t startSector) {
  const double position =
      static_cast<double>(startSector) * static_cast<double>(core::kSectorBytes);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // Converting a double outside the 64-bit range to an integer is undefined, so the range is
  // checked first. Exactly -2^63 still fits and passes.
  if (!(position < kLimit) || position < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(position);
}

// Collects digits lowest first, then reverses them: 6 gives 0, 3 gives 1, the final 1 is added,
// and the result is "110". Positions from SectorBytePosition were doubles already, so they convert
// back here without loss.
std::string ToBinaryText(std::int64_t value) {
  if (value == 0) return "0";
  if (value < 0) return "1";
  std::string reversed;
  while (value > 1) {
    const double d = static_cast<double>(value);
    if (std::fmod(d, 2.0) != 0.0) {
      reversed.push_back('1');
      value = static_cast<std::int64_t>((d - 1.0) / 2.0);
    } else {
      reversed.push_back('0');
      value = static_cast<std::int64_t>(d / 2.0);
    }
  }
  reversed.push_back('1');
  return {reversed.rbegin(), reversed.rend()};
}

// The first character always weighs 2^31, so a short text counts as if zeros followed it: "1"
// gives 2147483648. Characters past the 32nd are ignored, which keeps the sum within 32 bits.
std::uint32_t BinaryTextValue(std::string_view text) {
  double sum = 0.0;
  for (std::size_t i = 0; i < 32 && i < text.size(); ++i) {
    if (text[i] == '1') sum += std::ldexp(1.0, static_cast<int>(31 - i));
  }
  return static_cast<std::uint32_t>(sum);
}

OffsetHalves SplitByteOffset(std::int64_t bytePosition) {
  std::string digits = ToBinaryText(bytePosition);
  // Padding to 64 digits lines each digit up with its weight and keeps substr(32) in range. For
  // 4294967808, which is 2^32 + 512, the first 32 digits give high 1 and the rest low 512.
  if (digits.size() < 64) digits.insert(0, 64 - digits.size(), '0');
  const std::string_view field(digits);
  return {BinaryTextValue(field.substr(32)), BinaryTextValue(field.substr(0, 32))};
}

}  // namespace rozodo::disk
