#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "carve/carve_fixture.h"
#include "carve/listing_walk.h"
#include "carve/walk/extent_walk.h"
#include "carve/zip_image.h"

namespace rozodo::carve {
namespace {

using testing::CarveFixture;
using testing::DirectoryLayout;
using testing::DirectoryOptions;
using testing::PutDirectory;
using testing::PutLocalEntry;

constexpr std::size_t kSector = 512;
constexpr std::int64_t kStart = 3;
constexpr std::size_t kBase = kStart * kSector;

struct Listed {
  std::int64_t sectorCount = -1;  // -1: nothing listed
  std::string name;
  std::int64_t previousEnd = 0;
  std::string note;  // how the completion went, by its stable name
};

Listed WalkFrom(core::ByteBuffer image, std::size_t firstOffset) {
  CarveFixture fixture(std::move(image));
  fixture.state.NextArchiveNumber = 10000000;
  std::int64_t previousEnd = 0;
  const CandidateOutcome verdict = WalkLocalHeaders(
      fixture.context, kStart, static_cast<std::int32_t>(firstOffset), previousEnd);
  const auto entries = fixture.Entries();
  if (entries.empty()) return {};
  EXPECT_TRUE(verdict.listed());
  return {entries[0].SectorCount, entries[0].DisplayName, previousEnd,
          std::string(CompletionNoteName(verdict.completion))};
}

// A two-entry archive (central directory at 8176 from the start sector; the walk
// alone gives 16 sectors) followed by a directory written with `options`.
core::ByteBuffer Example(const DirectoryOptions& options, DirectoryLayout* written = nullptr) {
  core::ByteBuffer image(300 * kSector);
  std::size_t at = PutLocalEntry(image, kBase + 100, {.name = "entry001", .dataSize = 5000});
  at = PutLocalEntry(image, at, {.name = "entry002", .dataSize = 3000});
  const auto layout = PutDirectory(image, kBase + 100, at, {"entry001", "entry002"}, options);
  if (written != nullptr) *written = layout;
  return image;
}

std::int64_t SectorsThrough(std::size_t lastByte) {
  return static_cast<std::int64_t>((lastByte - kBase) / kSector + 1);
}

TEST(ExtentCompletion, ArchiveEndsWithItsEndRecordAndComment) {
  DirectoryLayout layout;
  const Listed plain = WalkFrom(Example({.commentLength = 1000}, &layout), 100);
  EXPECT_EQ(plain.sectorCount, SectorsThrough(layout.lastByte));
  EXPECT_EQ(plain.sectorCount, 19);
  EXPECT_EQ(plain.name, "10000000-(9KB).ZIP");
  EXPECT_EQ(plain.previousEnd, kStart + 18);
  EXPECT_EQ(plain.note, "completed");

  const Listed zip64 = WalkFrom(Example({.commentLength = 1000, .zip64 = true}, &layout), 100);
  EXPECT_EQ(zip64.sectorCount, SectorsThrough(layout.lastByte));
  EXPECT_EQ(zip64.sectorCount, 19);
  EXPECT_EQ(zip64.note, "completed");
}

TEST(ExtentCompletion, RecordsThatDisagreeLeaveTheWalksExtentAndSayWhere) {
  // A directory that never reaches an end record: its second header's name runs into zeros.
  core::ByteBuffer unended = Example({});
  std::fill(unended.begin() + kBase + 8176 + 108, unended.begin() + kBase + 8176 + 130, 0);
  // An end record that defers its directory offset to a ZIP64 record that is not there.
  DirectoryLayout layout;
  core::ByteBuffer deferred = Example({.commentLength = 1000}, &layout);
  testing::PutLE(deferred, layout.endRecord + 16, 0xFFFFFFFF, 4);
  // Each row breaks one record and keeps every other field right.
  const struct {
    const char* what;
    core::ByteBuffer image;
    const char* note;
  } cases[] = {
      {"directory offset", Example({.commentLength = 1000, .offsetError = 512}),
       "directory_offset_disagrees"},
      {"directory size", Example({.commentLength = 1000, .sizeError = -46}),
       "directory_size_disagrees"},
      {"ZIP64 directory offset", Example({.commentLength = 1000, .zip64 = true, .offsetError = 46}),
       "directory_offset_disagrees"},
      {"no end record", unended, "no_end_record"},
      {"ZIP64 record missing", deferred, "zip64_fields_missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Listed listed = WalkFrom(c.image, 100);
    EXPECT_EQ(listed.sectorCount, 16);
    EXPECT_EQ(listed.note, c.note);
  }
}

TEST(ExtentCompletion, NoCentralDirectoryAfterTheLastHeader) {
  // The walk ends on an end record with no directory before it: nothing to follow.
  core::ByteBuffer image(300 * kSector);
  std::size_t at = PutLocalEntry(image, kBase + 100, {.name = "entry001", .dataSize = 5000});
  at = PutLocalEntry(image, at, {.name = "entry002", .dataSize = 3000});
  testing::PutBytes(image, at, testing::kEndSig);
  const Listed listed = WalkFrom(std::move(image), 100);
  EXPECT_EQ(listed.sectorCount, 16);
  EXPECT_EQ(listed.note, "no_central_directory");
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
  const Listed longComment = WalkFrom(image(65535, &lastByte), 100);
  EXPECT_EQ(longComment.sectorCount, SectorsThrough(lastByte));
  EXPECT_GT(longComment.sectorCount, 20);
  // The completed extent never shrinks the walk's.
  EXPECT_EQ(WalkFrom(image(0, &lastByte), 100).sectorCount, 20);
}

}  // namespace
}  // namespace rozodo::carve
