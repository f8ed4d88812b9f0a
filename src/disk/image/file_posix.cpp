/*
 * Wraps stat, open, ioctl and pread so that failures come back as errno numbers or an empty
 * optional, which OpenFailure can turn into a DiskError. Classifying and opening work on a path;
 * sizing and reading work on the descriptor, which the caller must close. No state is kept between
 * calls.
 */
#include "disk/image/file_posix.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rozodo::disk {

// Any stat failure gives kMissing, even a refused directory (EACCES), so only `error` tells the
// causes apart. Symbolic links are followed.
FileKind KindOfPath(const std::string& path, int* error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (error) *error = errno;
    return FileKind::kMissing;
  }
  if (error) *error = 0;
  if (S_ISREG(info.st_mode)) return FileKind::kRegular;
  if (S_ISBLK(info.st_mode)) return FileKind::kBlockDevice;
  return FileKind::kOther;
}

int OpenReadOnly(const std::string& path, int& error) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  error = fd < 0 ? errno : 0;
  return fd;
}

std::optional<std::uint64_t> SizeOfOpenFile(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  if (S_ISREG(info.st_mode)) return static_cast<std::uint64_t>(info.st_size);
  // st_size does not give a block device's capacity, so the kernel is asked for it.
  if (S_ISBLK(info.st_mode)) {
    std::uint64_t bytes = 0;
    if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) return std::nullopt;
    return bytes;
  }
  return std::nullopt;
}

int ReadFullyAt(int fd, std::uint8_t* buffer, std::uint64_t count, std::uint64_t position,
                std::uint64_t& delivered) {
  delivered = 0;
  while (delivered < count) {
    // pread leaves the descriptor's own offset alone. If 1000 of 4096 bytes arrive, the next pass
    // asks for 3096 at position + 1000.
    const ssize_t got = ::pread(fd, buffer + delivered, count - delivered,
                                static_cast<off_t>(position + delivered));
    if (got < 0) {
      if (errno == EINTR) continue;
      // Bytes read before the failure stay counted in `delivered`.
      return errno;
    }
    if (got == 0) break;  // end of the image or device
    delivered += static_cast<std::uint64_t>(got);
  }
  return 0;
}

DiskError OpenFailure(const std::string& path, int errorNumber, bool rawDevice) {
  DiskErrorKind kind = DiskErrorKind::kOther;
  switch (errorNumber) {
    case EACCES:
    case EPERM:
      kind = DiskErrorKind::kAccessDenied;
      break;
    case ENOENT:
    case ENOTDIR:
      kind = DiskErrorKind::kNotFound;
      break;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      kind = DiskErrorKind::kNoMedium;
      break;
    case EBUSY:
      kind = DiskErrorKind::kBusy;
      break;
    default:
      break;
  }
  DiskError error = MakeDiskError(kind, path, errorNumber);
  error.rawDevice = rawDevice;
  // Root can still be refused, by a container's device rules or a security module.
  error.privileged = ::geteuid() == 0;
  return error;
}

}  // namespace rozodo::disk
