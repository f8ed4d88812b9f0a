// Raw images on POSIX systems: a regular file or a block device read with pread.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "disk/image/cached_mapping.h"
#include "disk/image/file_posix.h"
#include "disk/image/image_source.h"

namespace rozodo::disk {

namespace {

// Reads of a block device whose buffer, position and length are all multiples of this go
// around the page cache (O_DIRECT): a scan's chunk reads of a 2 TB disk would otherwise push
// everything else out of the cache, and on a cold device they are no slower (measured with
// dd on a loop device: bs=51200000 with iflag=direct ran as fast as, or faster than, without).
// 4096 covers devices of 512- and of 4096-byte logical blocks.
constexpr std::uint64_t kDirectAlignment = 4096;

bool DirectReadFits(const std::uint8_t* buffer, std::uint64_t position, std::uint64_t count) {
  return reinterpret_cast<std::uintptr_t>(buffer) % kDirectAlignment == 0 &&
         position % kDirectAlignment == 0 && count % kDirectAlignment == 0 && count > 0;
}

class PosixRawImage : public ImageSource {
 public:
  PosixRawImage(int fd, std::string path, std::uint64_t size, bool rawDevice)
      : fd_(fd), path_(std::move(path)), size_(size), rawDevice_(rawDevice) {
    // A second descriptor for direct reads; where the device refuses it, reads stay cached.
    if (rawDevice_) directFd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
  }
  ~PosixRawImage() override {
    ::close(fd_);
    if (directFd_ >= 0) ::close(directFd_);
  }
  PosixRawImage(const PosixRawImage&) = delete;
  PosixRawImage& operator=(const PosixRawImage&) = delete;

  std::uint64_t Size() const override { return size_; }
  bool IsRawDevice() const override { return rawDevice_; }
  // Block devices are read around the page cache; only image files are mapped.
  MappedBytesPtr MapCached(std::uint64_t position, std::uint64_t count) override {
    if (rawDevice_ || position + count > size_) return nullptr;
    return MapCachedFileBytes(fd_, path_, position, count);
  }

  std::uint64_t ReadAt(std::uint64_t position, std::uint8_t* buffer, std::uint64_t count,
                       DiskError& error) override {
    std::uint64_t delivered = 0;
    int failure = EINVAL;
    if (directFd_ >= 0 && DirectReadFits(buffer, position, count)) {
      failure = ReadFullyAt(directFd_, buffer, count, position, delivered);
    }
    // Not fit for a direct read, or refused as one: the plain read from where it stopped.
    if (failure == EINVAL) {
      std::uint64_t more = 0;
      failure = ReadFullyAt(fd_, buffer + delivered, count - delivered, position + delivered, more);
      delivered += more;
    }
    if (failure != 0) {
      error = MakeDiskError(DiskErrorKind::kReadFailed, path_, failure);
      error.position = position + delivered;
      error.rawDevice = rawDevice_;
    }
    return delivered;
  }

 private:
  int fd_;
  int directFd_ = -1;
  std::string path_;
  std::uint64_t size_;
  bool rawDevice_;
};

}  // namespace

std::unique_ptr<ImageSource> OpenRawImage(const std::string& path, DiskError& error) {
  int statError = 0;
  const FileKind kind = KindOfPath(path, &statError);
  if (kind == FileKind::kMissing) {
    error = OpenFailure(path, statError, false);
    return nullptr;
  }
  if (kind == FileKind::kOther) {
    error = MakeDiskError(DiskErrorKind::kNotAnImage, path);
    return nullptr;
  }
  const bool rawDevice = kind == FileKind::kBlockDevice;
  int openError = 0;
  const int fd = OpenReadOnly(path, openError);
  if (fd < 0) {
    error = OpenFailure(path, openError, rawDevice);
    return nullptr;
  }
  const std::optional<std::uint64_t> size = SizeOfOpenFile(fd);
  if (!size) {
    ::close(fd);
    error = MakeDiskError(DiskErrorKind::kSizeUnknown, path);
    error.rawDevice = rawDevice;
    return nullptr;
  }
  return std::make_unique<PosixRawImage>(fd, path, *size, rawDevice);
}

}  // namespace rozodo::disk
