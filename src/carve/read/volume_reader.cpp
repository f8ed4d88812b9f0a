#include "carve/read/volume_reader.h"

#include <algorithm>
#include <cstring>

#include "carve/read/rescue_read.h"
#include "core/constants.h"
#include "core/sector_extent.h"
#include "disk/geometry.h"

namespace rozodo::carve {

core::ByteBuffer ReadVolume(VolumeReader& volume, std::uint64_t at, std::size_t count) {
  core::ByteBuffer bytes(count);
  bytes.resize(volume.ReadAt(at, bytes));
  return bytes;
}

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
      blocks_(kCachedBlocks) {}

DeviceVolumeReader::DeviceVolumeReader(disk::DevicePort& device, std::string driveLetter,
                                       ExactBytes size)
    : device_(device),
      driveLetter_(std::move(driveLetter)),
      size_(size.value),
      blocks_(kCachedBlocks) {}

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

const DeviceVolumeReader::Block& DeviceVolumeReader::Fetch(std::uint64_t index) {
  ++clock_;
  auto held = std::find_if(blocks_.begin(), blocks_.end(),
                           [index](const Block& b) { return b.index == index; });
  if (held == blocks_.end()) {
    held = std::min_element(blocks_.begin(), blocks_.end(),
                            [](const Block& a, const Block& b) { return a.lastUse < b.lastUse; });
    const std::uint64_t start = index * kBlockBytes;
    held->length = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, size_ - start));
    // A block always starts on a sector; its tail past a part sector at the volume's end reads
    // as zeros, as the sector reader gives it. The read fills every byte (zeros where it
    // cannot), so the buffer is reused as it is.
    const std::size_t sectors =
        (held->length + core::kSectorBytes - 1) / core::kSectorBytes * core::kSectorBytes;
    if (held->bytes.size() < sectors) held->bytes.resize(sectors);
    ReadSectors(start, held->length, std::span(held->bytes).first(sectors));
    held->index = index;
  }
  held->lastUse = clock_;
  return *held;
}

bool DeviceVolumeReader::Held(std::uint64_t first, std::uint64_t last) const {
  for (std::uint64_t b = first; b <= last; ++b) {
    if (std::none_of(blocks_.begin(), blocks_.end(),
                     [b](const Block& block) { return block.index == b; }))
      return false;
  }
  return true;
}

std::size_t DeviceVolumeReader::ReadOnce(std::uint64_t byte, std::span<std::uint8_t> out) {
  if (byte >= size_) return 0;
  const auto total = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - byte));
  if (total < kLeastStraightRead || Held(byte / kBlockBytes, (byte + total - 1) / kBlockBytes))
    return ReadAt(byte, out);
  // Its own sectors only: a block's worth copied for a few KiB costs more than the read.
  const std::uint64_t start = byte / core::kSectorBytes * core::kSectorBytes;
  const std::uint64_t end = byte + total;
  const std::size_t sectors = static_cast<std::size_t>((end - start + core::kSectorBytes - 1) /
                                                       core::kSectorBytes * core::kSectorBytes);
  once_.resize(sectors);
  ReadSectors(start, static_cast<std::size_t>(end - start), once_);
  std::memcpy(out.data(), once_.data() + (byte - start), total);
  return total;
}

std::size_t DeviceVolumeReader::ReadAt(std::uint64_t byte, std::span<std::uint8_t> out) {
  if (byte >= size_) return 0;
  const auto total = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - byte));
  std::size_t copied = 0;
  while (copied < total) {
    const std::uint64_t at = byte + copied;
    const Block& block = Fetch(at / kBlockBytes);
    const auto inBlock = static_cast<std::size_t>(at % kBlockBytes);
    const std::size_t n = std::min(total - copied, block.length - inBlock);
    std::memcpy(out.data() + copied, block.bytes.data() + inBlock, n);
    copied += n;
  }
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
