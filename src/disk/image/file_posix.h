#pragma once
// The few POSIX calls behind the Linux drive table and raw images: a read-only open, the size of
// an open image or block device, an interruption-safe read loop, and failures as error values.
#include <cstdint>
#include <optional>
#include <string>

#include "disk/disk_error.h"

namespace rozodo::disk {

// What a path is, as far as raw reads care.
enum class FileKind { kMissing, kRegular, kBlockDevice, kOther };

FileKind KindOfPath(const std::string& path, int* error = nullptr);

// Opens read-only (O_RDONLY | O_CLOEXEC), never for writing. -1 with `error` set on failure.
int OpenReadOnly(const std::string& path, int& error);

// Bytes of an open regular file (its length) or block device (BLKGETSIZE64).
std::optional<std::uint64_t> SizeOfOpenFile(int fd);

// Reads up to `count` bytes at `position`, retrying after EINTR and continuing after partial
// reads until the count is met, the end is reached or an error occurs. `delivered` tells how
// many bytes arrived; the result is 0 or the errno of the failure.
int ReadFullyAt(int fd, std::uint8_t* buffer, std::uint64_t count, std::uint64_t position,
                std::uint64_t& delivered);

// The error value for a failed open or stat of `path` with `errorNumber`.
DiskError OpenFailure(const std::string& path, int errorNumber, bool rawDevice);

}  // namespace rozodo::disk
