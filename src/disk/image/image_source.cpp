#include "disk/image/image_source.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace rozodo::disk {

namespace {

// The first bytes of an Expert Witness segment file, in the format's first and second version.
constexpr std::array<std::uint8_t, 8> kEwfSignature = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00};
constexpr std::array<std::uint8_t, 8> kEwf2Signature = {'E', 'V', 'F', '2', 0x0D, 0x0A, 0x81, 0x00};

// Whether a regular file starts like an Expert Witness segment (devices and pipes are not
// looked into: a pipe would block). A file that cannot be read says no: the raw reader then
// reports why it cannot be opened.
bool StartsWithEwfSignature(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  std::array<char, kEwfSignature.size()> head{};
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) return false;
  const auto matches = [&head](const auto& signature) {
    return std::equal(signature.begin(), signature.end(), head.begin(),
                      [](std::uint8_t s, char h) { return s == static_cast<std::uint8_t>(h); });
  };
  return matches(kEwfSignature) || matches(kEwf2Signature);
}

}  // namespace

std::unique_ptr<ImageSource> OpenImageSource(const std::string& path, DiskError& error) {
  if (StartsWithEwfSignature(path)) return OpenEwfImage(path, error);
  if (const std::optional<SegmentNaming> naming = SplitNamingOf(path)) {
    // Any later segment makes a set, also when the second is the one that went missing.
    const SegmentList segments = FindSegments(*naming);
    if (segments.paths.size() > 1 || !segments.missing.empty())
      return OpenSplitImage(segments, error);
  }
  return OpenRawImage(path, error);
}

}  // namespace rozodo::disk
