// Expert Witness sets read through libewf: the library gives the media size and the media
// bytes, decompressing and checking each chunk. Built only where libewf was found.
//
// Two habits of the library are guarded against here. It fills a chunk whose checksum does not
// match (or that lies in a missing segment) with zeros and goes on, only noting a checksum
// error: each read therefore looks at those notes and ends at the first damaged byte. And its
// own search for segment files crashes on some missing names, so the segments are found here.
#include <libewf.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "disk/image/image_source.h"

namespace rozodo::disk {

namespace {

// The library's explanation, from the innermost cause out ("missing file; unable to retrieve
// segment file: 1 from list"), without the function names that start its lines and without
// the outermost line, which only names the call that failed.
std::string Reason(libewf_error_t* error) {
  if (error == nullptr) return {};
  char text[4096] = {};
  libewf_error_backtrace_sprint(error, text, sizeof text);
  libewf_error_free(&error);
  std::vector<std::string> lines;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string line(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (const std::size_t colon = line.find(": "); colon != std::string::npos)
      line.erase(0, colon + 2);
    while (!line.empty() && (line.back() == '.' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.size() > 1) lines.pop_back();
  std::string reason;
  for (const std::string& line : lines) reason += (reason.empty() ? "" : "; ") + line;
  return reason;
}

struct HandleCloser {
  void operator()(libewf_handle_t* handle) const {
    libewf_handle_close(handle, nullptr);
    libewf_handle_free(&handle, nullptr);
  }
};
using Handle = std::unique_ptr<libewf_handle_t, HandleCloser>;

class EwfImage : public ImageSource {
 public:
  EwfImage(Handle handle, std::string path, std::uint64_t size, std::uint32_t sectorBytes)
      : handle_(std::move(handle)),
        path_(std::move(path)),
        size_(size),
        sectorBytes_(sectorBytes) {}

  std::uint64_t Size() const override { return size_; }
  bool WorthKeepingOpen() const override { return true; }

  std::uint64_t ReadAt(std::uint64_t position, std::uint8_t* buffer, std::uint64_t count,
                       DiskError& error) override {
    if (position >= size_) return 0;
    count = std::min(count, size_ - position);
    libewf_error_t* failure = nullptr;
    const ssize_t got = libewf_handle_read_random(handle_.get(), buffer, count,
                                                  static_cast<off64_t>(position), &failure);
    if (got < 0) {
      error = MakeDiskError(DiskErrorKind::kCorruptImage, path_);
      error.detail = Reason(failure);
      error.position = position;
      return 0;
    }
    const auto delivered = static_cast<std::uint64_t>(got);
    if (const std::optional<std::uint64_t> bad = FirstDamagedByte(position, delivered)) {
      error = MakeDiskError(DiskErrorKind::kChecksumMismatch, path_);
      error.position = *bad;
      return *bad - position;
    }
    return delivered;
  }

 private:
  // The first byte of [position, position + count) inside a chunk the library noted as damaged.
  std::optional<std::uint64_t> FirstDamagedByte(std::uint64_t position, std::uint64_t count) {
    std::uint32_t notes = 0;
    if (libewf_handle_get_number_of_checksum_errors(handle_.get(), &notes, nullptr) != 1)
      return std::nullopt;
    std::optional<std::uint64_t> first;
    for (std::uint32_t i = 0; i < notes; ++i) {
      std::uint64_t startSector = 0;
      std::uint64_t sectors = 0;
      if (libewf_handle_get_checksum_error(handle_.get(), i, &startSector, &sectors, nullptr) != 1)
        continue;
      const std::uint64_t begin = startSector * sectorBytes_;
      const std::uint64_t end = begin + sectors * sectorBytes_;
      if (end <= position || begin >= position + count) continue;
      const std::uint64_t at = std::max(begin, position);
      if (!first || at < *first) first = at;
    }
    return first;
  }

  Handle handle_;
  std::string path_;
  std::uint64_t size_;
  std::uint32_t sectorBytes_;
};

// The set's segment files from the first on; `path` alone when its name is not a segment name.
std::optional<std::vector<std::string>> SegmentFiles(const std::string& path, DiskError& error) {
  const std::optional<SegmentNaming> naming = EwfNamingOf(path);
  if (!naming) return std::vector<std::string>{path};
  SegmentList found = FindSegments(*naming);
  if (found.paths.empty()) found.missing = SegmentPath(*naming, 1);
  if (!found.missing.empty()) {
    error = MakeDiskError(DiskErrorKind::kMissingSegment, found.missing);
    return std::nullopt;
  }
  return found.paths;
}

}  // namespace

std::unique_ptr<ImageSource> OpenEwfImage(const std::string& path, DiskError& error) {
  const std::optional<std::vector<std::string>> files = SegmentFiles(path, error);
  if (!files) return nullptr;
  std::vector<char*> names;
  for (const std::string& file : *files) names.push_back(const_cast<char*>(file.c_str()));

  libewf_handle_t* raw = nullptr;
  libewf_error_t* failure = nullptr;
  if (libewf_handle_initialize(&raw, &failure) != 1) {
    error = MakeDiskError(DiskErrorKind::kCorruptImage, path);
    error.detail = Reason(failure);
    return nullptr;
  }
  Handle handle(raw);
  if (libewf_handle_open(handle.get(), names.data(), static_cast<int>(names.size()),
                         LIBEWF_OPEN_READ, &failure) != 1) {
    error = MakeDiskError(DiskErrorKind::kCorruptImage, path);
    error.detail = Reason(failure);
    return nullptr;
  }
  // The library opens a set whose last segment is not the closing one and serves zeros for
  // whatever the missing part held.
  if (libewf_handle_segment_files_corrupted(handle.get(), nullptr) != 0) {
    error = MakeDiskError(DiskErrorKind::kSetIncomplete, files->back());
    return nullptr;
  }
  size64_t size = 0;
  std::uint32_t sectorBytes = 0;
  if (libewf_handle_get_media_size(handle.get(), &size, &failure) != 1 ||
      libewf_handle_get_bytes_per_sector(handle.get(), &sectorBytes, &failure) != 1 ||
      sectorBytes == 0) {
    error = MakeDiskError(DiskErrorKind::kSizeUnknown, path);
    error.detail = Reason(failure);
    return nullptr;
  }
  return std::make_unique<EwfImage>(std::move(handle), path, size, sectorBytes);
}

std::optional<std::string> EwfLibraryVersion() { return std::string(libewf_get_version()); }

}  // namespace rozodo::disk
