// The preview reads only around the headers it visits. These tests hold it to the result of
// reading the entry's whole range into memory first, chunk by chunk, and walking it there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "carve/context.h"
#include "carve/headless_window.h"
#include "carve/preview.h"
#include "carve/result_list.h"
#include "convert/field_value.h"
#include "convert/hex_text.h"
#include "core/constants.h"
#include "disk/sector_reader.h"
#include "support/memory_device.h"

namespace rozodo::carve {
namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kChunk = core::kChunkBytes;
const std::uint8_t kSig[4] = {0x50, 0x4B, 0x03, 0x04};

struct Listed {
  core::ByteBuffer name;
  bool utf8 = false;
  bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Listed& item) {
  return out << '"' << convert::HexOfBytes(item.name) << '"' << (item.utf8 ? " utf8" : "");
}

// A field decoded through its hex text from the bytes the buffer holds of it.
std::int64_t ReferenceField(core::ByteView header, std::size_t offset, std::size_t width) {
  if (offset >= header.size()) return 0;
  return convert::LittleEndianFieldValue(
      convert::HexOfBytes(header.subspan(offset, std::min(width, header.size() - offset))));
}

std::optional<std::uint64_t> ReferenceZip64Size(core::ByteView extra) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const auto id = ReferenceField(extra, at, 2);
    const auto size = static_cast<std::size_t>(ReferenceField(extra, at + 2, 2));
    if (at + 4 + size > extra.size()) return std::nullopt;
    if (id == 1) {
      if (size < 16) return std::nullopt;
      return static_cast<std::uint64_t>(ReferenceField(extra, at + 12, 4)) |
             static_cast<std::uint64_t>(ReferenceField(extra, at + 16, 4)) << 32;
    }
    at += 4 + size;
  }
  return std::nullopt;
}

// The whole range read chunk by chunk, each chunk straight behind the previous one; a chunk
// that cannot be opened adds nothing. One arena serves every call: fresh 51 MB buffers per
// chunk would make these tests crawl.
core::ByteView WholeRange(disk::DevicePort& device, std::int64_t start, std::int64_t count) {
  static std::vector<std::uint8_t> arena(3 * kChunk);
  const auto chunks = static_cast<std::int64_t>(static_cast<double>(count) / 100000.0) + 1;
  if (arena.size() < static_cast<std::size_t>(chunks) * kChunk)
    arena.resize(static_cast<std::size_t>(chunks) * kChunk);
  std::size_t size = 0;
  for (std::int64_t c = 0; c < chunks; ++c, start += 100000) {
    std::uint32_t delivered = 0;
    const std::span<std::uint8_t> chunk(arena.data() + size, kChunk);
    if (disk::ReadVolumeSectorsToSpan(device, "C", start, chunk, delivered) !=
        disk::ReadOutcome::kNotOpened) {
      size += kChunk;
    }
  }
  return {arena.data(), size};
}

std::vector<Listed> ReferenceWalk(core::ByteView buffer) {
  std::vector<Listed> listed;
  const std::size_t searched = std::min<std::size_t>(buffer.size(), core::kSectorWindowBytes);
  const auto hit =
      std::search(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(searched),
                  std::begin(kSig), std::end(kSig));
  std::size_t at =
      hit == buffer.begin() + static_cast<std::ptrdiff_t>(searched) ? 0 : hit - buffer.begin();
  for (bool first = true;
       first || (buffer.size() - at >= 4 && std::memcmp(&buffer[at], kSig, 4) == 0);
       first = false) {
    const core::ByteView header = buffer.subspan(at);
    const auto nameLength = static_cast<std::size_t>(ReferenceField(header, 26, 2));
    const auto extraLength = static_cast<std::size_t>(ReferenceField(header, 28, 2));
    Listed item;
    for (std::size_t i = 30; i < std::min(30 + nameLength, header.size()) && header[i] != 0; ++i) {
      item.name.push_back(header[i]);
    }
    item.utf8 = (ReferenceField(header, 6, 2) & 0x0800) != 0;
    listed.push_back(item);
    double size = static_cast<double>(ReferenceField(header, 18, 4));
    if (size == 4294967295.0 && 30 + nameLength + extraLength <= header.size()) {
      if (auto big = ReferenceZip64Size(header.subspan(30 + nameLength, extraLength)))
        size = static_cast<double>(*big);
    }
    const double step =
        size + static_cast<double>(nameLength) + static_cast<double>(extraLength) + 30.0;
    if (step >= static_cast<double>(header.size())) break;  // the buffer becomes empty
    at += static_cast<std::size_t>(step);
  }
  return listed;
}

std::vector<Listed> Preview(disk::MemoryDevice& device, std::int64_t start, std::int64_t count) {
  core::ScanState state;
  state.DriveLetter = "C";
  HeadlessWindow window;
  CarveContext context{state, device, window};
  AppendResultEntry(window, "10000000-(3KB).ZIP", start, count);
  window.current = 0;
  PreviewArchive(context);
  std::vector<Listed> listed;
  for (const auto& item : window.preview) listed.push_back({item.name, item.utf8});
  return listed;
}

// Writes what fits of `bytes` at `at`.
void Put(core::ByteBuffer& image, std::size_t at, core::ByteView bytes) {
  for (std::size_t i = 0; i < bytes.size() && at + i < image.size(); ++i) image[at + i] = bytes[i];
}

void PutLE(core::ByteBuffer& image, std::size_t at, std::uint64_t value, std::size_t width) {
  std::uint8_t bytes[8];
  for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  Put(image, at, {bytes, width});
}

// Chains of local headers strewn over a volume of a little over two chunks: small and huge
// steps (across chunk borders and past the end), ZIP64 sizes, names with zero bytes, UTF-8
// flags, chains ending at a central directory, at garbage or at the end of the volume.
struct RandomVolume {
  std::shared_ptr<core::ByteBuffer> image;
  std::vector<std::size_t> chainStarts;
};

RandomVolume MakeRandomVolume(std::mt19937_64& rng) {
  RandomVolume volume;
  volume.image = std::make_shared<core::ByteBuffer>(2 * kChunk + 20000 * kSector);
  core::ByteBuffer& image = *volume.image;
  auto pick = [&rng](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
  };
  for (int chain = 0; chain < 60; ++chain) {
    std::size_t at = pick(0, image.size() - 1);
    if (pick(0, 3) == 0) at = at / kSector * kSector + pick(505, 511);  // across a sector border
    volume.chainStarts.push_back(at);
    const auto headers = pick(1, 6);
    for (std::uint64_t h = 0; h < headers && at < image.size(); ++h) {
      core::ByteBuffer name(pick(0, 24));
      for (auto& b : name) b = static_cast<std::uint8_t>(pick('a', 'z'));
      if (!name.empty() && pick(0, 9) == 0) name[pick(0, name.size() - 1)] = 0;
      core::ByteBuffer extra(pick(0, 3) == 0 ? pick(1, 12) : 0);
      for (auto& b : extra) b = static_cast<std::uint8_t>(pick(0, 255));
      std::uint64_t size = pick(0, 3000);
      std::uint64_t sizeField = size;
      switch (pick(0, 19)) {
        case 0:
        case 1:
        case 2:
        case 3:  // a member that reaches into another chunk, or past the end
          size = sizeField = pick(5'000'000, 70'000'000);
          break;
        case 4:
        case 5:  // ZIP64: the size in the extra field
          size = pick(0, 1) ? pick(0, 5000) : pick(1'000'000, 60'000'000);
          sizeField = 0xFFFFFFFF;
          extra.assign(20, 0);
          extra[0] = 1;
          extra[2] = 16;
          for (int i = 0; i < 8; ++i) extra[12 + i] = static_cast<std::uint8_t>(size >> (8 * i));
          break;
        case 6:  // a size field of garbage
          size = sizeField = pick(0, 0xFFFFFFFE);
          break;
        default:
          break;
      }
      Put(image, at, kSig);
      PutLE(image, at + 6, pick(0, 1) ? 0x0800 : 0, 2);
      PutLE(image, at + 18, sizeField, 4);
      PutLE(image, at + 26, name.size(), 2);
      PutLE(image, at + 28, extra.size(), 2);
      Put(image, at + 30, name);
      Put(image, at + 30 + name.size(), extra);
      at += 30 + name.size() + extra.size() + size;
    }
    if (at < image.size() && pick(0, 1)) Put(image, at, core::AsBytes("PK\x01\x02"));
  }
  return volume;
}

struct Range {
  std::int64_t start;
  std::int64_t count;
};

std::vector<Range> RandomRanges(std::mt19937_64& rng, const RandomVolume& volume, int n) {
  const std::int64_t counts[] = {1, 6, 5000, 99999, 100000, 100001, 150000, 199999, 200000, 250000};
  const auto sectors = static_cast<std::int64_t>(volume.image->size() / kSector);
  std::vector<Range> ranges;
  for (int i = 0; i < n; ++i) {
    const std::size_t chain =
        std::uniform_int_distribution<std::size_t>(0, volume.chainStarts.size() - 1)(rng);
    std::int64_t start = static_cast<std::int64_t>(volume.chainStarts[chain] / kSector);
    if (i % 7 == 0) start += static_cast<std::int64_t>(rng() % 3) - 1;  // beside the header
    if (i % 11 == 0)
      start = sectors - static_cast<std::int64_t>(rng() % 2000);  // reads past the end
    ranges.push_back({std::max<std::int64_t>(start, 0), counts[rng() % std::size(counts)]});
  }
  return ranges;
}

class PreviewAgainstWholeRange : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::mt19937_64 rng(20240611);
    volume_ = new RandomVolume(MakeRandomVolume(rng));
    ranges_ = new std::vector<Range>(RandomRanges(rng, *volume_, 80));
  }
  static void TearDownTestSuite() {
    delete volume_;
    delete ranges_;
  }
  static RandomVolume* volume_;
  static std::vector<Range>* ranges_;
};

RandomVolume* PreviewAgainstWholeRange::volume_ = nullptr;
std::vector<Range>* PreviewAgainstWholeRange::ranges_ = nullptr;

TEST_F(PreviewAgainstWholeRange, SameNamesOnAnIntactVolume) {
  disk::MemoryDevice device;
  device.AddVolume('C', volume_->image);
  int multiple = 0;
  for (const Range& range : *ranges_) {
    SCOPED_TRACE(::testing::Message() << "start " << range.start << " count " << range.count);
    const auto expected = ReferenceWalk(WholeRange(device, range.start, range.count));
    multiple += expected.size() > 1;
    EXPECT_EQ(Preview(device, range.start, range.count), expected);
  }
  EXPECT_GT(multiple, 10);  // the volume is not all dead ends
}

// A bad sector costs the whole-range reader everything after it up to the end of its 51 MB
// chunk, so headers behind it in the same chunk would go unlisted. The windowed reader reads
// on behind it: its names are those of the whole range with only the bad sectors zeroed.
TEST_F(PreviewAgainstWholeRange, UnreadableSectorsLoseOnlyThemselves) {
  std::mt19937_64 rng(7);
  std::vector<std::pair<std::int64_t, std::int64_t>> bad;
  const auto sectors = static_cast<std::int64_t>(volume_->image->size() / kSector);
  for (std::size_t chain = 0; chain < volume_->chainStarts.size(); chain += 3) {
    // Some right at a chain's first header, some anywhere.
    const auto first = chain % 2
                           ? static_cast<std::int64_t>(volume_->chainStarts[chain] / kSector)
                           : static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(sectors));
    bad.emplace_back(first, first + static_cast<std::int64_t>(rng() % 300));
  }
  auto zeroed = std::make_shared<core::ByteBuffer>(*volume_->image);
  for (auto [first, last] : bad) {
    const auto from = static_cast<std::size_t>(first) * kSector;
    const auto to = std::min(zeroed->size(), static_cast<std::size_t>(last + 1) * kSector);
    if (from < to)
      std::fill(zeroed->begin() + static_cast<std::ptrdiff_t>(from),
                zeroed->begin() + static_cast<std::ptrdiff_t>(to), 0);
  }
  disk::MemoryDevice faulty, clean;
  faulty.AddVolume('C', volume_->image);
  faulty.faults().unreadableSectors = bad;
  clean.AddVolume('C', zeroed);
  int differsFromWholeChunkReads = 0;
  for (const Range& range : *ranges_) {
    SCOPED_TRACE(::testing::Message() << "start " << range.start << " count " << range.count);
    const auto expected = ReferenceWalk(WholeRange(clean, range.start, range.count));
    const auto listed = Preview(faulty, range.start, range.count);
    EXPECT_EQ(listed, expected);
    differsFromWholeChunkReads +=
        listed != ReferenceWalk(WholeRange(faulty, range.start, range.count));
  }
  EXPECT_GT(differsFromWholeChunkReads, 0);  // the bad sectors did fall behind some headers
}

}  // namespace
}  // namespace rozodo::carve
