#include "carve/read/volume_reader.h"

#include <algorithm>
#include <cstring>

#include "carve/read/rescue_read.h"
#include "core/constants.h"
#include "core/sector_extent.h"
#include "disk/geometry.h"
#include "disk/sector_reader.h"

namespace rozodo::carve {

core::ByteBuffer ReadVolume(VolumeReader& volume, std::uint64_t at, std::size_t count) {
  core::ByteBuffer bytes(count);
  bytes.resize(volume.ReadAt(at, bytes));
  return bytes;
}

namespace {

// A handle of the volume, held open and never read through (see DeviceVolumeReader); none when
// the volume cannot be opened now, which its reads then tell.
disk::DeviceHandle HoldOpen(disk::DevicePort& device, const std::string& driveLetter) {
  return device.CreateFileA(disk::VolumePath(driveLetter), disk::kGenericRead,
                            disk::kFileShareRead | disk::kFileShareWrite, disk::kOpenExisting, 0);
}

}  // namespace

MemoryVolumeReader::MemoryVolumeReader(std::shared_ptr<const core::ByteBuffer> bytes)
    : bytes_(std::move(bytes)) {}

MemoryVolumeReader::MemoryVolumeReader(core::ByteBuffer bytes)
    : bytes_(std::make_shared<const core::ByteBuffer>(std::move(bytes))) {}

std::size_t MemoryVolumeReader::ReadAt(std::uint64_t byte, std::span<std::uint8_t> out) {
  if (byte >= bytes_->size() || out.empty()) return 0;
  const auto n =
      static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), bytes_->size() - byte));
  std::memcpy(out.data(), bytes_->data() + byte, n);
  return n;
}

DeviceVolumeReader::DeviceVolumeReader(disk::DevicePort& device, std::string driveLetter,
                                       std::int64_t totalSectors)
    : device_(device),
      driveLetter_(std::move(driveLetter)),
      size_(totalSectors > 0 ? static_cast<std::uint64_t>(totalSectors) * core::kSectorBytes : 0),
      held_(HoldOpen(device, driveLetter_)),
      blocks_(kCachedBlocks) {}

DeviceVolumeReader::DeviceVolumeReader(disk::DevicePort& device, std::string driveLetter,
                                       ExactBytes size)
    : device_(device),
      driveLetter_(std::move(driveLetter)),
      size_(size.value),
      held_(HoldOpen(device, driveLetter_)),
      blocks_(kCachedBlocks) {}

DeviceVolumeReader::~DeviceVolumeReader() {
  if (held_ != disk::kInvalidHandleValue) device_.CloseHandle(held_);
}

void DeviceVolumeReader::ReadSectors(std::uint64_t start, std::size_t length,
                                     std::span<std::uint8_t> sectors) {
  const RescueResult read = ReadSectorsRescuing(
      device_, driveLetter_, static_cast<std::int64_t>(start / core::kSectorBytes), sectors);
  ++deviceReads_;
  // Past the device's end only whole sectors of the volume count: the bytes of a last part
  // sector arrive, and what follows them lies outside the volume.
  const core::SectorExtent wholeSectors{0, static_cast<std::int64_t>(size_ / core::kSectorBytes)};
  const std::int64_t zeroSectors =
      read.UnreadSectors() + read.pastEnd.Intersection(wholeSectors).count;
  CountUnreadable(read.opened ? static_cast<std::uint64_t>(zeroSectors) * core::kSectorBytes
                              : length);
}

const DeviceVolumeReader::Block& DeviceVolumeReader::Fetch(std::uint64_t index, std::size_t from,
                                                           std::size_t to, bool onward) {
  ++clock_;
  auto held = std::find_if(blocks_.begin(), blocks_.end(),
                           [index](const Block& b) { return b.index == index; });
  const std::uint64_t start = index * kBlockBytes;
  if (held == blocks_.end()) {
    held = std::min_element(blocks_.begin(), blocks_.end(),
                            [](const Block& a, const Block& b) { return a.lastUse < b.lastUse; });
    held->index = index;
    held->pages = 0;
    held->length = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, size_ - start));
    // A block always starts on a sector; its tail past a part sector at the volume's end reads
    // as zeros, as the sector reader gives it. A read fills every byte it covers (zeros where
    // it cannot), so the buffer is reused as it is.
    const std::size_t sectors =
        (held->length + core::kSectorBytes - 1) / core::kSectorBytes * core::kSectorBytes;
    if (held->bytes.size() < sectors) held->bytes.resize(sectors);
  }
  held->lastUse = clock_;
  const std::size_t lastPage = (held->length - 1) / kPageBytes;
  const std::size_t first = from / kPageBytes;
  const std::size_t last = onward ? lastPage : std::min(lastPage, (to - 1) / kPageBytes);
  // Each run of pages not read yet, read at once.
  for (std::size_t p = first; p <= last;) {
    if ((held->pages >> p & 1) != 0) {
      ++p;
      continue;
    }
    std::size_t q = p;
    while (q + 1 <= last && (held->pages >> (q + 1) & 1) == 0) ++q;
    const std::size_t begin = p * kPageBytes;
    const std::size_t end = std::min((q + 1) * kPageBytes, held->length);
    const std::size_t sectorsEnd = std::min((q + 1) * kPageBytes, held->bytes.size());
    ReadSectors(start + begin, end - begin,
                std::span(held->bytes).subspan(begin, sectorsEnd - begin));
    for (std::size_t r = p; r <= q; ++r) held->pages |= std::uint64_t{1} << r;
    p = q + 1;
  }
  return *held;
}

bool DeviceVolumeReader::Held(std::uint64_t begin, std::uint64_t end) const {
  for (std::uint64_t at = begin / kPageBytes * kPageBytes; at < end; at += kPageBytes) {
    const std::uint64_t index = at / kBlockBytes;
    const auto page = static_cast<std::size_t>(at % kBlockBytes / kPageBytes);
    if (std::none_of(blocks_.begin(), blocks_.end(), [&](const Block& block) {
          return block.index == index && (block.pages >> page & 1) != 0;
        }))
      return false;
  }
  return true;
}

std::size_t DeviceVolumeReader::ReadOnce(std::uint64_t byte, std::span<std::uint8_t> out) {
  if (byte >= size_) return 0;
  const auto total = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - byte));
  if (total < kLeastStraightRead || Held(byte, byte + total)) return ReadAt(byte, out);
  // Its own sectors only: a block's worth copied for a few KiB costs more than the read.
  const std::uint64_t start = byte / core::kSectorBytes * core::kSectorBytes;
  const std::uint64_t end = byte + total;
  const std::size_t sectors = static_cast<std::size_t>((end - start + core::kSectorBytes - 1) /
                                                       core::kSectorBytes * core::kSectorBytes);
  once_.resize(sectors);
  ReadSectors(start, static_cast<std::size_t>(end - start), once_);
  std::memcpy(out.data(), once_.data() + (byte - start), total);
  lastEnd_ = end;
  return total;
}

std::size_t DeviceVolumeReader::ReadAt(std::uint64_t byte, std::span<std::uint8_t> out) {
  if (byte >= size_) return 0;
  const auto total = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - byte));
  // Data followed as they run: the blocks it reaches are read to their ends.
  const bool onward = byte == lastEnd_;
  std::size_t copied = 0;
  while (copied < total) {
    const std::uint64_t at = byte + copied;
    const auto inBlock = static_cast<std::size_t>(at % kBlockBytes);
    const std::size_t want = std::min<std::size_t>(total - copied, kBlockBytes - inBlock);
    const Block& block = Fetch(at / kBlockBytes, inBlock, inBlock + want, onward || copied > 0);
    const std::size_t n = std::min(want, block.length - inBlock);
    std::memcpy(out.data() + copied, block.bytes.data() + inBlock, n);
    copied += n;
  }
  lastEnd_ = byte + total;
  return total;
}

std::unique_ptr<DeviceVolumeReader> OpenVolumeReader(disk::DevicePort& device,
                                                     const std::string& driveLetter,
                                                     std::int64_t totalSectors) {
  const std::int64_t sectors = std::max<std::int64_t>(0, totalSectors);
  // The size the device reports, when the sector count was taken from it: only then does its
  // part sector belong to this volume.
  const std::int64_t reported = disk::VolumeTotalBytes(device, driveLetter);
  if (reported > 0 && reported / core::kSectorBytes == sectors) {
    return std::make_unique<DeviceVolumeReader>(
        device, driveLetter, DeviceVolumeReader::ExactBytes{static_cast<std::uint64_t>(reported)});
  }
  return std::make_unique<DeviceVolumeReader>(device, driveLetter, sectors);
}

}  // namespace rozodo::carve
