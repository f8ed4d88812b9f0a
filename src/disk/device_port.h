#pragma once
// The device port: the few platform calls that raw disk access needs, in the shape of the
// Windows calls they stand for, so that the Windows implementation is a thin pass-through.
// Implementations: TableDevice (the machine's volumes and drives, and disk images, on Linux and
// Windows), MemoryDevice (tests).
// No implementation ever opens a device or image for writing, whatever access is asked.
//
// Threads: every implementation may be called from several threads at once (a scan reads its
// next chunk on a thread of its own while the window thread walks, previews and saves). A
// handle belongs to the thread that opened it: calls on one handle never overlap, so reads on
// different handles run side by side. LastError tells the calling thread's last failure.
#include <cstdint>
#include <string>

#include "disk/disk_error.h"
#include "disk/mapped_bytes.h"

namespace rozodo::disk {

using DeviceHandle = std::intptr_t;
inline constexpr DeviceHandle kInvalidHandleValue = -1;

inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kFileShareRead = 0x1;
inline constexpr std::uint32_t kFileShareWrite = 0x2;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kFileAttributeNormal = 0x80;
inline constexpr std::uint32_t kFileBegin = 0;
inline constexpr std::uint32_t kInvalidSetFilePointer = 0xFFFFFFFFu;
inline constexpr std::uint32_t kIoctlStorageGetDeviceNumber = 0x2D1080;

// The answer to kIoctlStorageGetDeviceNumber.
struct StorageDeviceNumber {
  std::uint32_t DeviceType = 0;
  std::uint32_t DeviceNumber = 0;
  std::uint32_t PartitionNumber = 0;
};

class DevicePort {
 public:
  virtual ~DevicePort() = default;

  // Opens "\\.\X:" (a volume) or "\\.\PhysicalDriveN"; kInvalidHandleValue when it cannot.
  virtual DeviceHandle CreateFileA(const std::string& path, std::uint32_t desiredAccess,
                                   std::uint32_t shareMode, std::uint32_t creationDisposition,
                                   std::uint32_t flagsAndAttributes) = 0;
  // Moves to the 64-bit position made of `distanceLow` and `*distanceHigh`. Returns the new
  // low half, or kInvalidSetFilePointer on failure.
  virtual std::uint32_t SetFilePointer(DeviceHandle handle, std::int32_t distanceLow,
                                       std::int32_t* distanceHigh, std::uint32_t moveMethod) = 0;
  // Reads up to `count` bytes at the current position into `buffer`; `*bytesRead` tells how
  // many arrived (also when the call fails part-way). A position off a 512-byte boundary fails,
  // as it does on a raw device.
  virtual bool ReadFile(DeviceHandle handle, std::uint8_t* buffer, std::uint32_t count,
                        std::uint32_t* bytesRead) = 0;
  virtual bool CloseHandle(DeviceHandle handle) = 0;
  // Only kIoctlStorageGetDeviceNumber is served; `out` receives a StorageDeviceNumber.
  virtual bool DeviceIoControl(DeviceHandle handle, std::uint32_t controlCode, const void* in,
                               std::uint32_t inSize, void* out, std::uint32_t outSize,
                               std::uint32_t* bytesReturned) = 0;
  // `rootPath` is "X:". Fills the three sizes in bytes; false when the volume is unknown.
  virtual bool GetDiskFreeSpaceExA(const std::string& rootPath, std::uint64_t* freeToCaller,
                                   std::uint64_t* totalBytes, std::uint64_t* totalFree) = 0;
  // Why the calling thread's last failed call failed, as a value; kNone when nothing failed or
  // nothing is known.
  virtual DiskError LastError() { return {}; }
  // The `count` bytes at the handle's position as they lie in memory, without a copy, when the
  // device can give them so: an image file whose pages there are all in the page cache. Nothing
  // otherwise, and from devices that never can; the caller reads the bytes then.
  virtual MappedBytesPtr MapCachedBytes(DeviceHandle /*handle*/, std::uint32_t /*count*/) {
    return nullptr;
  }
};

}  // namespace rozodo::disk
