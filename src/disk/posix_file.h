#pragma once
// The few POSIX calls behind the Linux device and the drive table: a read-only open, the size
// of an open image or block device, and failures put into words a user can act on.
#include <cstdint>
#include <optional>
#include <string>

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

// "permission denied: raw access to /dev/sda1 needs root", "no such file: x.img", ...
std::string OpenFailureText(const std::string& path, int error, bool blockDevice);

}  // namespace rozodo::disk
