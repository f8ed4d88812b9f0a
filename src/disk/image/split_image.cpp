// Split raw images: the segments' bytes one after the other. Segments are opened one at a time
// as reads reach them, so a set of a thousand segments does not hold a thousand files open.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "disk/image/image_source.h"

namespace rozodo::disk {

namespace fs = std::filesystem;

namespace {

struct Segment {
  std::string path;
  std::uint64_t start = 0;  // where its bytes begin in the whole image
  std::uint64_t size = 0;
};

DiskError SizeFailure(const std::string& path, const std::error_code& ec) {
  DiskErrorKind kind = DiskErrorKind::kSizeUnknown;
  if (ec == std::errc::no_such_file_or_directory) kind = DiskErrorKind::kNotFound;
  if (ec == std::errc::permission_denied) kind = DiskErrorKind::kAccessDenied;
  if (ec == std::errc::is_a_directory) kind = DiskErrorKind::kNotAnImage;
  return MakeDiskError(kind, path, ec.value());
}

class SplitImage : public ImageSource {
 public:
  explicit SplitImage(std::vector<Segment> segments) : segments_(std::move(segments)) {}

  std::uint64_t Size() const override { return segments_.back().start + segments_.back().size; }
  bool WorthKeepingOpen() const override { return true; }

  std::uint64_t ReadAt(std::uint64_t position, std::uint8_t* buffer, std::uint64_t count,
                       DiskError& error) override {
    std::uint64_t delivered = 0;
    while (delivered < count && position + delivered < Size()) {
      const std::uint64_t at = position + delivered;
      const auto next =
          std::upper_bound(segments_.begin(), segments_.end(), at,
                           [](std::uint64_t p, const Segment& s) { return p < s.start; });
      const auto index = static_cast<std::size_t>(next - segments_.begin()) - 1;
      const Segment& segment = segments_[index];
      ImageSource* source = SourceOf(index, error);
      if (!source) break;
      const std::uint64_t want = std::min(count - delivered, segment.start + segment.size - at);
      const std::uint64_t got = source->ReadAt(at - segment.start, buffer + delivered, want, error);
      delivered += got;
      if (error) {
        error.position += segment.start;  // where in the whole image, not in the segment
        break;
      }
      if (got < want) {
        // The segment was longer when the set was opened: its end is not the image's end.
        error = MakeDiskError(DiskErrorKind::kSegmentTruncated, segment.path);
        error.position = position + delivered;
        break;
      }
    }
    return delivered;
  }

 private:
  ImageSource* SourceOf(std::size_t index, DiskError& error) {
    if (openIndex_ != index || !open_) {
      open_.reset();
      open_ = OpenRawImage(segments_[index].path, error);
      openIndex_ = index;
    }
    return open_.get();
  }

  std::vector<Segment> segments_;
  std::unique_ptr<ImageSource> open_;
  std::size_t openIndex_ = 0;
};

}  // namespace

std::unique_ptr<ImageSource> OpenSplitImage(const SegmentList& found, DiskError& error) {
  if (!found.missing.empty()) {
    error = MakeDiskError(DiskErrorKind::kMissingSegment, found.missing);
    return nullptr;
  }
  if (found.paths.empty()) {
    error = MakeDiskError(DiskErrorKind::kNotFound, "");
    return nullptr;
  }
  std::vector<Segment> segments;
  std::uint64_t start = 0;
  for (const std::string& path : found.paths) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
      error = SizeFailure(path, ec);
      return nullptr;
    }
    segments.push_back({path, start, size});
    start += size;
  }
  // Splitting tools cut every segment but the last to one size: one shorter than that lost its
  // tail, and everything after it would be read at the wrong position.
  std::uint64_t full = 0;
  for (const Segment& segment : segments) full = std::max(full, segment.size);
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    if (segments[i].size < full) {
      error = MakeDiskError(DiskErrorKind::kSegmentTruncated, segments[i].path);
      error.position = segments[i].start + segments[i].size;
      return nullptr;
    }
  }
  auto image = std::make_unique<SplitImage>(std::move(segments));
  // The first segment is opened now, so what cannot be read at all is told at once.
  std::uint8_t probe = 0;
  if (image->Size() > 0) image->ReadAt(0, &probe, 1, error);
  if (error) return nullptr;
  return image;
}

}  // namespace rozodo::disk
