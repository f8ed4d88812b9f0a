// Raw images on POSIX systems: a regular file or a block device read with pread.
#include <unistd.h>

#include "disk/file_posix.h"
#include "disk/image_source.h"

namespace rozodo::disk {

namespace {

class PosixRawImage : public ImageSource {
 public:
  // Takes ownership of `fd`: the destructor closes it, so the creator must not.
  PosixRawImage(int fd, std::string path, std::uint64_t size, bool rawDevice)
      : fd_(fd), path_(std::move(path)), size_(size), rawDevice_(rawDevice) {}
  ~PosixRawImage() override { ::close(fd_); }
  // A copy would close the same descriptor twice.
  PosixRawImage(const PosixRawImage&) = delete;
  PosixRawImage& operator=(const PosixRawImage&) = delete;

  std::uint64_t Size() const override { return size_; }
  bool IsRawDevice() const override { return rawDevice_; }

  // Bytes that arrived before a failure still count: a read at 4096 that fails after 512 bytes
  // sets error.position to 4608 and returns 512. Without a failure `error` is left as it was, so
  // pass it in unset to tell the end of the image from an error.
  std::uint64_t ReadAt(std::uint64_t position, std::uint8_t* buffer, std::uint64_t count,
                       DiskError& error) override {
    std::uint64_t delivered = 0;
    if (const int failure = ReadFullyAt(fd_, buffer, count, position, delivered); failure != 0) {
      error = MakeDiskError(DiskErrorKind::kReadFailed, path_, failure);
      error.position = position + delivered;
      error.rawDevice = rawDevice_;
    }
    return delivered;
  }

 private:
  int fd_;
  std::string path_;
  // Measured once at open; ReadAt does not clamp to it.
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
  // The descriptor has no owner until PosixRawImage takes it, so a return before that has to close
  // it here.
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
