#pragma once
// The volume as the deep pass sees it: a run of bytes that can be read at any position, in any
// order, again and again. The plain path's readers follow the scan's order instead (the chunk
// pipeline, the walk's block reader, the preview's range reader); this one alone is addressed
// by byte. Reads never fail outright: bytes the device cannot give come back as zeros and are
// counted, so the engine's checks (CRC-32, inflate) simply reject what they cover.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/byte_buffer.h"
#include "disk/device_port.h"

namespace rozodo::carve {

class VolumeReader {
 public:
  virtual ~VolumeReader() = default;
  virtual std::uint64_t Size() const = 0;
  // Copies the bytes from `byte` on into `out`; returns how many lie inside the volume (fewer
  // than asked only at its end). Unreadable bytes are given as zeros and counted.
  virtual std::size_t ReadAt(std::uint64_t byte, std::span<std::uint8_t> out) = 0;
  // The same, for bytes read once (a directory while its entry is built): a reader that keeps
  // what it read may read them straight instead.
  virtual std::size_t ReadOnce(std::uint64_t byte, std::span<std::uint8_t> out) {
    return ReadAt(byte, out);
  }
  // Bytes given as zeros because the device could not read them, over every read so far.
  std::uint64_t UnreadableBytes() const { return unreadable_; }
  // A reader of the same volume for another thread (a reader is not shared between threads);
  // nothing when this one cannot make one.
  virtual std::unique_ptr<VolumeReader> Another() const { return nullptr; }

 protected:
  void CountUnreadable(std::uint64_t bytes) { unreadable_ += bytes; }

 private:
  std::uint64_t unreadable_ = 0;
};

// Up to `count` bytes from `at` (fewer at the volume's end).
core::ByteBuffer ReadVolume(VolumeReader& volume, std::uint64_t at, std::size_t count);

// A volume held in memory (tests, fuzzing, a small image read whole).
class MemoryVolumeReader : public VolumeReader {
 public:
  explicit MemoryVolumeReader(std::shared_ptr<const core::ByteBuffer> bytes);
  explicit MemoryVolumeReader(core::ByteBuffer bytes);
  std::uint64_t Size() const override { return bytes_->size(); }
  std::size_t ReadAt(std::uint64_t byte, std::span<std::uint8_t> out) override;
  std::unique_ptr<VolumeReader> Another() const override {
    return std::make_unique<MemoryVolumeReader>(bytes_);
  }
  core::ByteView View() const { return *bytes_; }

 private:
  std::shared_ptr<const core::ByteBuffer> bytes_;
};

// A volume of the device port ("\\.\X:"), read in whole sectors through the sector reader and
// kept in a small cache of aligned blocks: the deep pass reads the same headers and the same
// stretches of member data several times while it tries joins. A block is filled a page at a
// time as it is asked for: a search for a fragment looks at a few bytes of each cluster over
// many megabytes, and reading whole blocks for those would copy a hundred times the bytes it
// looks at. A read that goes on where the one before it ended (data followed as they run) reads
// the rest of the block at once instead.
// While it lives the reader holds a handle of its volume open (and reads nothing through it):
// the port keeps an image file open between its reads' own opens while one is held, so the
// deep pass's many small reads do not each open the file again.
class DeviceVolumeReader : public VolumeReader {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{256} * 1024;
  static constexpr std::size_t kPageBytes = 4096;
  static constexpr std::size_t kCachedBlocks = 32;

  DeviceVolumeReader(disk::DevicePort& device, std::string driveLetter, std::int64_t totalSectors);
  // A volume of exactly `size` bytes: an image file whose size is no whole number of sectors
  // keeps the tail of its last part sector (a damaged archive scanned as it is).
  struct ExactBytes {
    std::uint64_t value = 0;
  };
  DeviceVolumeReader(disk::DevicePort& device, std::string driveLetter, ExactBytes size);
  ~DeviceVolumeReader() override;
  DeviceVolumeReader(const DeviceVolumeReader&) = delete;
  DeviceVolumeReader& operator=(const DeviceVolumeReader&) = delete;
  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t byte, std::span<std::uint8_t> out) override;
  // Where the cache does not hold them, and there are at least kLeastStraightRead, only the
  // sectors asked for are read, and not kept. Fewer go through the cache: a volume of tiny
  // archives, one per sector, would otherwise cost a device read per directory.
  static constexpr std::size_t kLeastStraightRead = 4096;
  std::size_t ReadOnce(std::uint64_t byte, std::span<std::uint8_t> out) override;
  std::unique_ptr<VolumeReader> Another() const override {
    return std::make_unique<DeviceVolumeReader>(device_, driveLetter_, ExactBytes{size_});
  }
  std::uint64_t DeviceReads() const { return deviceReads_; }

 private:
  static constexpr std::size_t kPages = kBlockBytes / kPageBytes;
  static_assert(kPages <= 64, "a block's pages are marked in one 64-bit word");
  struct Block {
    std::uint64_t index = UINT64_MAX;
    std::uint64_t lastUse = 0;
    std::size_t length = 0;   // of the volume's bytes; `bytes` reaches to the sector's end
    std::uint64_t pages = 0;  // bit p: page p has been read
    core::ByteBuffer bytes;
  };
  // The block `index` with its bytes [from, to) read, and when `onward`, the rest of it too.
  const Block& Fetch(std::uint64_t index, std::size_t from, std::size_t to, bool onward);
  // Whole sectors from `start` (a sector's first byte) into `sectors`, `length` of them the
  // volume's own bytes; what cannot be read is counted.
  void ReadSectors(std::uint64_t start, std::size_t length, std::span<std::uint8_t> sectors);
  // Whether the cache holds the bytes [begin, end).
  bool Held(std::uint64_t begin, std::uint64_t end) const;

  disk::DevicePort& device_;
  std::string driveLetter_;
  std::uint64_t size_;
  disk::DeviceHandle held_ = disk::kInvalidHandleValue;
  std::vector<Block> blocks_;
  core::ByteBuffer once_;  // the sectors of the last read made once
  std::uint64_t clock_ = 0;
  std::uint64_t deviceReads_ = 0;
  std::uint64_t lastEnd_ = UINT64_MAX;  // where the last read ended
};

// The selected volume `driveLetter` of `totalSectors` sectors on `device`: all its sectors, and
// when it is an image file whose size is no whole number of sectors, the tail of its last part
// sector as well.
std::unique_ptr<DeviceVolumeReader> OpenVolumeReader(disk::DevicePort& device,
                                                     const std::string& driveLetter,
                                                     std::int64_t totalSectors);

}  // namespace rozodo::carve
