// Raw images on Windows: a file, a volume (\\.\C:) or a physical drive (\\.\PhysicalDrive0),
// read with ReadFile at 64-bit positions.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "convert/wide_text.h"
#include "core/constants.h"
#include "disk/image/image_source.h"
#include "disk/image/windows_io.h"

namespace rozodo::disk {

namespace {

constexpr std::size_t kSector = core::kSectorBytes;
// The largest single ReadFile: a DWORD count, kept to whole sectors.
constexpr std::uint64_t kMaxRead = std::uint64_t{1} << 30;
// Device reads that do not start in or fill a sector-aligned buffer go through one this big.
constexpr std::size_t kBounceBytes = std::size_t{1} << 20;

bool IsDevicePath(const std::string& path) { return path.rfind("\\\\.\\", 0) == 0; }

struct AlignedFree {
  void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{kSector}); }
};

class Win32RawImage : public ImageSource {
 public:
  Win32RawImage(NativeHandle handle, std::string path, std::uint64_t size, bool rawDevice)
      : handle_(handle), path_(std::move(path)), size_(size), rawDevice_(rawDevice) {}
  ~Win32RawImage() override { CloseNative(handle_); }
  Win32RawImage(const Win32RawImage&) = delete;
  Win32RawImage& operator=(const Win32RawImage&) = delete;

  std::uint64_t Size() const override { return size_; }
  bool IsRawDevice() const override { return rawDevice_; }

  std::uint64_t ReadAt(std::uint64_t position, std::uint8_t* buffer, std::uint64_t count,
                       DiskError& error) override {
    // A device fails a read that reaches past its end instead of delivering what it has: ask
    // only for what is there, so the end reads as the end.
    if (rawDevice_) count = position >= size_ ? 0 : std::min(count, size_ - position);
    std::uint64_t delivered = 0;
    while (delivered < count) {
      const std::uint64_t want = std::min(count - delivered, kMaxRead);
      DWORD got = 0;
      std::uint32_t code = 0;
      if (rawDevice_ && NeedsBounce(buffer + delivered, position + delivered, want)) {
        code = ReadThroughBounce(position + delivered, buffer + delivered, want, got);
      } else {
        code = ReadDirect(position + delivered, buffer + delivered, static_cast<DWORD>(want), got);
      }
      delivered += got;
      if (code == ERROR_HANDLE_EOF) break;
      if (code != 0) {
        error = MakeDiskError(DiskErrorKind::kReadFailed, path_, static_cast<int>(code));
        error.position = position + delivered;
        error.rawDevice = rawDevice_;
        break;
      }
      if (got == 0) break;  // the end of the file
    }
    return delivered;
  }

 private:
  // Volumes and physical drives read only whole sectors into sector-aligned memory.
  static bool NeedsBounce(const std::uint8_t* buffer, std::uint64_t position, std::uint64_t count) {
    return reinterpret_cast<std::uintptr_t>(buffer) % kSector != 0 || position % kSector != 0 ||
           count % kSector != 0;
  }

  std::uint32_t ReadDirect(std::uint64_t position, std::uint8_t* buffer, DWORD count, DWORD& got) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    got = 0;
    if (::ReadFile(handle_, buffer, count, &got, &at)) return 0;
    return ::GetLastError();
  }

  // Reads the sectors around [position, position + count) into the bounce buffer and copies
  // out the part asked for; `got` counts only bytes of that part.
  std::uint32_t ReadThroughBounce(std::uint64_t position, std::uint8_t* buffer, std::uint64_t count,
                                  DWORD& got) {
    if (!bounce_) {
      bounce_.reset(new (std::align_val_t{kSector}) std::uint8_t[kBounceBytes]);
    }
    const std::uint64_t first = position - position % kSector;
    const std::uint64_t skip = position - first;
    const std::uint64_t span =
        std::min<std::uint64_t>((skip + count + kSector - 1) / kSector * kSector, kBounceBytes);
    DWORD read = 0;
    const std::uint32_t code = ReadDirect(first, bounce_.get(), static_cast<DWORD>(span), read);
    const std::uint64_t useful = read > skip ? std::min<std::uint64_t>(read - skip, count) : 0;
    std::memcpy(buffer, bounce_.get() + skip, static_cast<std::size_t>(useful));
    got = static_cast<DWORD>(useful);
    return code;
  }

  NativeHandle handle_;
  std::string path_;
  std::uint64_t size_;
  bool rawDevice_;
  std::unique_ptr<std::uint8_t[], AlignedFree> bounce_;
};

}  // namespace

std::unique_ptr<ImageSource> OpenRawImage(const std::string& path, DiskError& error) {
  const bool rawDevice = IsDevicePath(path);
  if (!rawDevice) {
    const DWORD attributes = ::GetFileAttributesW(convert::WideOfUtf8(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      error = Win32Failure(path, ::GetLastError(), false);
      return nullptr;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      error = MakeDiskError(DiskErrorKind::kNotAnImage, path);
      return nullptr;
    }
  }
  std::uint32_t code = 0;
  NativeHandle handle = OpenForReading(path, GENERIC_READ, code);
  if (!IsValid(handle)) {
    error = Win32Failure(path, code, rawDevice);
    return nullptr;
  }
  std::optional<std::uint64_t> size;
  if (rawDevice) {
    size = DeviceLength(handle);
  } else {
    LARGE_INTEGER bytes{};
    if (::GetFileSizeEx(handle, &bytes)) size = static_cast<std::uint64_t>(bytes.QuadPart);
  }
  if (!size) {
    CloseNative(handle);
    error = MakeDiskError(DiskErrorKind::kSizeUnknown, path, static_cast<int>(::GetLastError()));
    error.rawDevice = rawDevice;
    return nullptr;
  }
  return std::make_unique<Win32RawImage>(handle, path, *size, rawDevice);
}

}  // namespace rozodo::disk
