/*
 * Builds small ZIP images in memory, runs the local-header walk over them directly instead of
 * through a whole scan, and checks how far the listed archive reaches. The walk alone finds an
 * extent from the local headers; a central directory and end record that agree with the archive
 * extend it through the end record's comment. The image builders report the archive's last byte,
 * from which the expected sector count is computed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "carve/extent_walk.h"
#include "carve_fixture.h"
#include "zip_image.h"

namespace rozodo::carve {
namespace {

using testing::CarveFixture;
using testing::DirectoryOptions;
using testing::PutDirectory;
using testing::PutLocalEntry;

constexpr std::size_t kSector = 512;
constexpr std::int64_t kStart = 3;
constexpr std::size_t kBase = kStart * kSector;

struct Listed {
  std::int64_t sectorCount = -1;  // -1: nothing listed
  std::string name;
  // Last sector of the archive, inclusive and counted from the volume's start: 19 sectors from
  // sector 3 give 21.
  std::int64_t previousEnd = 0;
};

// `firstOffset` is in bytes from sector kStart, not from the image's start. Only the first listed
// entry is returned; with none, the defaults stay, so sectorCount is -1.
Listed WalkFrom(core::ByteBuffer image, std::size_t firstOffset) {
  CarveFixture fixture(std::move(image));
  fixture.state.NextArchiveNumber = 10000000;
  std::int64_t previousEnd = 0;
  WalkLocalHeaders(fixture.context, kStart, static_cast<std::int32_t>(firstOffset), previousEnd);
  const auto entries = fixture.Entries();
  if (entries.empty()) return {};
  return {entries[0].SectorCount, entries[0].DisplayName, previousEnd};
}

// A two-entry archive (central directory at 8176 from the start sector; the walk
// alone gives 16 sectors) followed by a directory written with `options`.
core::ByteBuffer Example(const DirectoryOptions& options, std::size_t* lastByte = nullptr) {
  // Each entry is a 30-byte header, an 8-byte name and its data: 100 + 5038 + 3038 = 8176.
  core::ByteBuffer image(300 * kSector);
  std::size_t at = PutLocalEntry(image, kBase + 100, {.name = "entry001", .dataSize = 5000});
  at = PutLocalEntry(image, at, {.name = "entry002", .dataSize = 3000});
  const auto layout = PutDirectory(image, kBase + 100, at, {"entry001", "entry002"}, options);
  if (lastByte != nullptr) *lastByte = layout.lastByte;
  return image;
}

// `lastByte` is an offset in the image and belongs to the archive, hence the + 1: 9305 bytes past
// kBase is in the 19th sector. It must not lie before kBase, as the subtraction is unsigned.
std::int64_t SectorsThrough(std::size_t lastByte) {
  return static_cast<std::int64_t>((lastByte - kBase) / kSector + 1);
}

TEST(ExtentCompletion, ArchiveEndsWithItsEndRecordAndComment) {
  std::size_t lastByte = 0;
  const Listed plain = WalkFrom(Example({.commentLength = 1000}, &lastByte), 100);
  EXPECT_EQ(plain.sectorCount, SectorsThrough(lastByte));
  EXPECT_EQ(plain.sectorCount, 19);
  EXPECT_EQ(plain.name, "10000000-(9KB).ZIP");
  EXPECT_EQ(plain.previousEnd, kStart + 18);

  const Listed zip64 = WalkFrom(Example({.commentLength = 1000, .zip64 = true}, &lastByte), 100);
  EXPECT_EQ(zip64.sectorCount, SectorsThrough(lastByte));
  EXPECT_EQ(zip64.sectorCount, 19);
}

TEST(ExtentCompletion, RecordsThatDisagreeLeaveTheWalksExtent) {
  const struct {
    const char* what;
    DirectoryOptions options;
  } cases[] = {
      {"directory offset", {.commentLength = 1000, .offsetError = 512}},
      {"directory size", {.commentLength = 1000, .sizeError = -46}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WalkFrom(Example(c.options), 100).sectorCount, 16);
  }
  // A directory that never reaches an end record.
  core::ByteBuffer image = Example({});
  // Zeroes the 22-byte end record, which follows two central records of 54 bytes each.
  std::fill(image.begin() + kBase + 8176 + 108, image.begin() + kBase + 8176 + 130, 0);
  EXPECT_EQ(WalkFrom(std::move(image), 100).sectorCount, 16);
}

TEST(ExtentCompletion, FindsTheDirectoryAfterTheLastHeaderWhenTheWalkOvershoots) {
  // The second entry is short: its head already holds the central directory, so the walk
  // steps on by the first entry's length, past the archive, and ends at 10176 (20 sectors).
  const auto image = [](std::uint16_t comment, std::size_t* lastByte) {
    core::ByteBuffer bytes(300 * kSector);
    std::size_t at = PutLocalEntry(bytes, kBase + 100, {.name = "entry001", .dataSize = 5000});
    at = PutLocalEntry(bytes, at, {.name = "entry002", .dataSize = 10});
    *lastByte =
        PutDirectory(bytes, kBase + 100, at, {"entry001", "entry002"}, {.commentLength = comment})
            .lastByte;
    return bytes;
  };
  std::size_t lastByte = 0;
  // 65535 is the longest comment the 16-bit length field can hold, and puts the archive's end far
  // beyond the walk's 20 sectors.
  const Listed longComment = WalkFrom(image(65535, &lastByte), 100);
  EXPECT_EQ(longComment.sectorCount, SectorsThrough(lastByte));
  EXPECT_GT(longComment.sectorCount, 20);
  // The completed extent never shrinks the walk's.
  EXPECT_EQ(WalkFrom(image(0, &lastByte), 100).sectorCount, 20);
}

}  // namespace
}  // namespace rozodo::carve
