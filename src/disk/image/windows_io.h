#pragma once
// The few Windows calls behind raw reads, the drive listing and error texts, for the other
// *_win32 files: device paths as wide texts, the two disk control requests, failures as error
// values and the system's own message for an error code.
#include <cstdint>
#include <optional>
#include <string>

#include "disk/device_port.h"
#include "disk/disk_error.h"

namespace rozodo::disk {

// A HANDLE without <windows.h> in every file that passes one on.
using NativeHandle = void*;

// Opens `path` (UTF-8) for reading, shared for reading and writing, never for writing.
// `desiredAccess` 0 opens a device for control requests only, which needs no rights.
NativeHandle OpenForReading(const std::string& path, std::uint32_t desiredAccess,
                            std::uint32_t& systemCode);
bool IsValid(NativeHandle handle);
void CloseNative(NativeHandle handle);

// IOCTL_DISK_GET_LENGTH_INFO: bytes of a volume or physical drive.
std::optional<std::uint64_t> DeviceLength(NativeHandle handle);
// IOCTL_STORAGE_GET_DEVICE_NUMBER: the physical drive and partition number of a volume.
std::optional<StorageDeviceNumber> DeviceNumber(NativeHandle handle);

// The error value for a failed open of `path` with GetLastError() `systemCode`.
DiskError Win32Failure(const std::string& path, std::uint32_t systemCode, bool rawDevice);
// True when the process runs with administrator rights (an elevated token).
bool ProcessIsElevated();

// FormatMessageW's text for `systemCode` in `language` (a LANGID; 0 for the user's own),
// as UTF-8 without the trailing line break; "" when the system has none.
std::string SystemMessage(std::uint32_t systemCode, std::uint16_t language);

}  // namespace rozodo::disk
