/*
 * Writes ZIP local headers into in-memory volumes, runs PreviewArchive and compares the names and
 * UTF-8 flags it leaves in the window's preview. A run takes its inputs from shared state: the
 * window's current item picks the result entry, the entry's start and count pick the sectors, and
 * the state's drive letter picks the volume. A table of layouts goes through Preview(), while
 * tests of device faults and event points also arrange the device or the window first. A hook at
 * an event point must be set before the call, because it fires during it.
 */
#include "carve/preview.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "carve/carve_fixture.h"
#include "carve/zip_image.h"
#include "core/constants.h"

namespace rozodo::carve {
namespace {

using testing::CarveFixture;
using testing::LocalEntry;
using testing::PutBytes;
using testing::PutLE;
using testing::PutLocalEntry;

constexpr std::size_t kSector = 512;
constexpr std::size_t kChunk = core::kChunkBytes;

struct Listed {
  std::string name;
  bool utf8 = false;
  bool operator==(const Listed&) const = default;
};

// Lets a failed EXPECT_EQ print names and flags; gtest would otherwise dump the struct's raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Listed& item) {
  return out << '"' << item.name << '"' << (item.utf8 ? " utf8" : "");
}

std::vector<Listed> PreviewNames(const HeadlessWindow& window) {
  std::vector<Listed> names;
  for (const auto& item : window.preview)
    names.push_back({std::string(item.name.begin(), item.name.end()), item.utf8});
  return names;
}

// Lists the preview of one entry (start, count) of `fixture`'s result list.
std::vector<Listed> Preview(CarveFixture& fixture, std::int64_t start, std::int64_t count) {
  AppendResultEntry(fixture.window, "10000000-(3KB).ZIP", start, count);
  fixture.window.current = ResultCount(fixture.window) - 1;
  PreviewArchive(fixture.context);
  return PreviewNames(fixture.window);
}

struct Case {
  const char* what;
  std::size_t imageBytes;
  std::function<void(core::ByteBuffer&)> build;
  std::int64_t start;
  std::int64_t count;
  std::vector<Listed> expected;
};

TEST(PreviewArchive, ListsTheNamesTheHeaderChainReaches) {
  constexpr std::size_t kBase = 4 * kSector;
  const std::vector<Case> cases = {
      {"three members, then the central directory",
       64 * kSector,
       [](core::ByteBuffer& image) {
         // PutLocalEntry returns the offset just behind the member, where the next header belongs:
         // 2048 + 30 + 5 + 700 = 2783 for dir/b.txt, then 2783 + 30 + 9 = 2822 for c.bin. The
         // central signature at 5857 is no local header and ends the list.
         std::size_t at = PutLocalEntry(image, kBase, {.name = "a.txt", .dataSize = 700});
         at = PutLocalEntry(image, at, {.name = "dir/b.txt", .dataSize = 0});
         at = PutLocalEntry(image, at, {.name = "c.bin", .dataSize = 3000});
         PutBytes(image, at, testing::kCentralSig);
       },
       4,
       6,
       {{"a.txt"}, {"dir/b.txt"}, {"c.bin"}}},
      {"signature at byte 511 of the first sector",
       64 * kSector,
       [](core::ByteBuffer& image) {
         // Byte 511 is the last place in the sector where a signature can begin. The second name
         // checks that the walk steps on from the header found, not from the sector's start.
         const std::size_t at =
             PutLocalEntry(image, kBase + 511, {.name = "late.txt", .dataSize = 10});
         PutLocalEntry(image, at, {.name = "next.txt"});
       },
       4,
       6,
       {{"late.txt"}, {"next.txt"}}},
      {"signature at byte 509 runs into the next sector and is still found",
       64 * kSector,
       [](core::ByteBuffer& image) { PutLocalEntry(image, kBase + 509, {.name = "x"}); },
       4,
       6,
       {{"x"}}},
      {"no signature: the first sector's bytes are read as a header all the same",
       64 * kSector,
       [](core::ByteBuffer& image) {
         // Offset 26 of a local header holds the two-byte name length, offset 30 the name. Only
         // the first header is taken without a signature; later steps need one.
         PutLE(image, kBase + 26, 3, 2);
         PutBytes(image, kBase + 30, "abc");
       },
       4,
       6,
       {{"abc"}}},
      {"data descriptors (size 0): the step lands in the data",
       64 * kSector,
       [](core::ByteBuffer& image) {
         const std::size_t at =
             PutLocalEntry(image, kBase, {.name = "first", .dataSize = 0, .flags = 0x0008});
         // The size of 0 sends the step to the first of these bytes, which is no signature. The
         // intact header 500 bytes on stays unlisted, since the walk does not search forward after
         // the first member.
         for (std::size_t i = 0; i < 500; ++i) image[at + i] = 0x5A;  // compressed data
         PutLocalEntry(image, at + 500, {.name = "second", .flags = 0x0008});
       },
       4,
       6,
       {{"first"}}},
      {"a name is cut at a zero byte",
       64 * kSector,
       [](core::ByteBuffer& image) {
         // The explicit length keeps the bytes behind the zero. The step counts the full stored
         // name, 30 + 5 + 5 bytes; counting just the two listed characters would land three bytes
         // short of the next header.
         const std::size_t at =
             PutLocalEntry(image, kBase, {.name = std::string("ab\0cd", 5), .dataSize = 5});
         PutLocalEntry(image, at, {.name = "after"});
       },
       4,
       6,
       {{"ab"}, {"after"}}},
      {"UTF-8 flag passed through per header",
       64 * kSector,
       [](core::ByteBuffer& image) {
         const std::size_t at =
             PutLocalEntry(image, kBase, {.name = "\xE6\x96\x87.txt", .flags = 0x0800});
         PutLocalEntry(image, at, {.name = "\xCE\xC4.txt"});
       },
       4,
       6,
       {{"\xE6\x96\x87.txt", true}, {"\xCE\xC4.txt", false}}},
      {"ZIP64 compressed size from the extra field",
       64 * kSector,
       [](core::ByteBuffer& image) {
         // 0xFFFFFFFF in the 32-bit field refers to the ZIP64 extra field. Taken literally, it
         // would send the step about 4 GB ahead and after-big would be missing.
         const std::size_t at = PutLocalEntry(image, kBase,
                                              {.name = "big",
                                               .dataSize = 4000,
                                               .extra = testing::Zip64Extra(4000),
                                               .sizeField = 0xFFFFFFFF});
         PutLocalEntry(image, at, {.name = "after-big"});
       },
       4,
       6,
       {{"big"}, {"after-big"}}},
      // The range read is one whole chunk from sector 4: its end is where the buffer ends.
      {"a name running past the end of the last chunk lists what is there",
       kChunk + 8 * kSector,
       [](core::ByteBuffer& image) {
         // Leaves 40 bytes of the chunk: 30 for the header and 10 for the name, hence the ten
         // digits listed. The image goes on behind the chunk, so the cut comes from the range's
         // end, not the volume's.
         const std::size_t last = kBase + kChunk - 40;
         // 35 is the 30-byte header plus the five letters of the name, so the claimed size leads
         // exactly to last.
         PutLocalEntry(
             image, kBase,
             {.name = "first", .sizeField = static_cast<std::uint32_t>(last - kBase - 35)});
         PutLocalEntry(image, last, {.name = "0123456789-past-the-end"});
       },
       4,
       6,
       {{"first"}, {"0123456789"}}},
      {"a header fewer than 30 bytes before the end lists an empty name",
       kChunk + 8 * kSector,
       [](core::ByteBuffer& image) {
         // With 20 bytes left, the flags at offset 6 are still readable but the name length at
         // offset 26 is not.
         const std::size_t last = kBase + kChunk - 20;
         PutLocalEntry(
             image, kBase,
             {.name = "first", .sizeField = static_cast<std::uint32_t>(last - kBase - 35)});
         PutBytes(image, last, testing::kLocalSig);
         PutLE(image, last + 6, 0x0800, 2);
       },
       4,
       6,
       {{"first"}, {"", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::ByteBuffer image(c.imageBytes);
    c.build(image);
    CarveFixture fixture(std::move(image));
    EXPECT_EQ(Preview(fixture, c.start, c.count), c.expected);
  }
}

// One header in each of the chunks 0..3 counted from sector 8: a range of 6, 100000 and 250000
// sectors reads 1, 2 and 3 chunks, and its walk reaches exactly the headers those chunks hold.
TEST(PreviewArchive, ReadsTheWholeChunksCoveringTheRangeAndNoMore) {
  constexpr std::int64_t kStart = 8;
  constexpr std::size_t kFirst = kStart * kSector;
  auto shared = std::make_shared<core::ByteBuffer>(kFirst + 3 * kChunk + 64 * kSector);
  core::ByteBuffer& image = *shared;
  for (int c = 0; c < 4; ++c) {
    // Header 0 opens the range, where the search for the first signature begins; the later ones
    // sit 1000 bytes into their chunks, and next uses the same offset so that each size leads to
    // its successor. Header 3 lies behind the third chunk and must not be listed.
    const std::size_t at = kFirst + static_cast<std::size_t>(c) * kChunk + (c == 0 ? 0 : 1000);
    const std::size_t next = kFirst + static_cast<std::size_t>(c + 1) * kChunk + 1000;
    const std::string name = "member" + std::to_string(c);
    PutLocalEntry(
        image, at,
        {.name = name, .sizeField = static_cast<std::uint32_t>(next - at - 30 - name.size())});
  }
  struct Range {
    std::int64_t count;
    int chunks;
  };
  // The expected chunks are the whole chunks in the count plus one: 100000 / 100000 + 1 = 2, and
  // 250000 / 100000 + 1 = 3.
  for (const Range range : {Range{6, 1}, Range{100000, 2}, Range{250000, 3}}) {
    SCOPED_TRACE(range.count);
    CarveFixture fixture(core::ByteBuffer{});
    fixture.device.AddVolume('C', shared);
    std::vector<Listed> expected;
    for (int c = 0; c < range.chunks; ++c) expected.push_back({"member" + std::to_string(c)});
    EXPECT_EQ(Preview(fixture, kStart, range.count), expected);

    const auto& reads = fixture.device.calls().readPositions;
    ASSERT_FALSE(reads.empty());
    const std::int64_t end = static_cast<std::int64_t>(kFirst + range.chunks * kChunk);
    // The names would not reveal a stray read, so the recorded positions are checked too. This
    // flag proves that the last chunk was visited.
    bool lastChunkRead = false;
    for (std::int64_t position : reads) {
      EXPECT_GE(position, static_cast<std::int64_t>(kFirst));
      EXPECT_LT(position, end);
      lastChunkRead |= position >= end - static_cast<std::int64_t>(kChunk);
    }
    EXPECT_TRUE(lastChunkRead);
    // Around the headers only: a few windows, nowhere near the range's size.
    EXPECT_LE(fixture.device.calls().reads, 4 * range.chunks);
  }
}

// Fails the opens whose 1-based call numbers it is given: a volume that is briefly unavailable.
class FlakyOpens : public disk::MemoryDevice {
 public:
  std::set<int> failing;
  disk::DeviceHandle CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t share,
                                 std::uint32_t disposition, std::uint32_t flags) override {
    // The counter moves before the test, so a refused open uses up its number too: with {2}, the
    // third open succeeds again.
    if (failing.count(++opens_) != 0) return disk::kInvalidHandleValue;
    return MemoryDevice::CreateFileA(path, access, share, disposition, flags);
  }

 private:
  int opens_ = 0;
};

// A chunk whose read cannot open the volume contributes nothing: the range closes up, and the
// step from chunk 0 lands in chunk 2 where it would have landed in chunk 1.
TEST(PreviewArchive, AChunkThatCannotBeOpenedTakesNoRoom) {
  constexpr std::size_t kFirst = 8 * kSector;
  core::ByteBuffer image(kFirst + 3 * kChunk);
  // 31 is the header plus the one-letter name, so the step covers kChunk + 100 bytes of the joined
  // range. With chunk 1 left out, chunk 2 begins at offset kChunk and the step meets its header at
  // offset 100.
  PutLocalEntry(image, kFirst,
                {.name = "a", .sizeField = static_cast<std::uint32_t>(kChunk + 100 - 31)});
  PutLocalEntry(image, kFirst + kChunk + 100, {.name = "in-chunk-1"});
  PutLocalEntry(image, kFirst + 2 * kChunk + 100, {.name = "in-chunk-2"});
  FlakyOpens device;
  device.AddVolume('C', std::move(image));
  device.failing = {2};  // one open per chunk: the second chunk's
  core::ScanState state;
  state.DriveLetter = "C";
  HeadlessWindow window;
  CarveContext context{state, device, window};
  AppendResultEntry(window, "10000000-(97MB).ZIP", 8, 200000);
  window.current = 0;
  PreviewArchive(context);
  EXPECT_EQ(PreviewNames(window), (std::vector<Listed>{{"a"}, {"in-chunk-2"}}));
}

// Reading goes on behind a sector that cannot be read: only that sector reads as zeros, so the
// member behind it, in the same read window, is still listed.
TEST(PreviewArchive, ABadSectorInAMembersDataHidesNoLaterMember) {
  core::ByteBuffer image(64 * kSector);
  // The data fills bytes 2084 to 5083, so the unreadable sectors 6 and 7 (bytes 3072 to 4095) lie
  // wholly inside it. The next header starts at 5084, in the readable sector 9.
  const std::size_t at = PutLocalEntry(image, 4 * kSector, {.name = "before", .dataSize = 3000});
  PutLocalEntry(image, at, {.name = "after"});
  CarveFixture fixture(std::move(image));
  fixture.device.faults().unreadableSectors = {{6, 7}};
  EXPECT_EQ(Preview(fixture, 4, 6), (std::vector<Listed>{{"before"}, {"after"}}));
}

TEST(PreviewArchive, ReadsTheDriveSelectedNow) {
  core::ByteBuffer onC(64 * kSector), onD(64 * kSector);
  PutLocalEntry(onC, 4 * kSector, {.name = "from-c"});
  PutLocalEntry(onD, 4 * kSector, {.name = "from-d"});
  CarveFixture fixture(onC);
  fixture.device.AddVolume('D', onD);
  // Both volumes have a header at the same sector, so the name alone tells which drive was read.
  fixture.state.DriveLetter = "D";
  EXPECT_EQ(Preview(fixture, 4, 6), (std::vector<Listed>{{"from-d"}}));
}

TEST(PreviewArchive, AVolumeThatCannotBeOpenedListsOneEmptyName) {
  core::ByteBuffer image(64 * kSector);
  PutLocalEntry(image, 4 * kSector, {.name = "unseen"});
  CarveFixture fixture(image);
  fixture.device.faults().failOpen = true;
  // Even with no bytes read, a first header is taken, which gives one empty name instead of an
  // empty list.
  EXPECT_EQ(Preview(fixture, 4, 6), (std::vector<Listed>{{""}}));
}

TEST(PreviewArchive, EmptiesTheTreeAndStopsWithoutAnEntry) {
  core::ByteBuffer image(64 * kSector);
  PutLocalEntry(image, 4 * kSector, {.name = "a"});
  CarveFixture fixture(image);
  // A leftover item makes the empty tree below the work of PreviewArchive and not just the
  // starting state.
  fixture.window.preview.push_back({core::ToBuffer("stale"), false});
  AppendResultEntry(fixture.window, "10000000-(3KB).ZIP", 4, 6);

  fixture.window.current = -1;  // no current item
  PreviewArchive(fixture.context);
  EXPECT_TRUE(fixture.window.preview.empty());
  EXPECT_EQ(fixture.device.calls().reads, 0);

  // The list emptied by a new scan at the first event point.
  fixture.window.current = 0;
  // The window's count runs on from the previous call, so the first point of this run is one past
  // it.
  fixture.window.AtEventPoint(fixture.window.eventPoints + 1,
                              [&] { ClearResultList(fixture.window); });
  PreviewArchive(fixture.context);
  EXPECT_TRUE(fixture.window.preview.empty());
  EXPECT_EQ(fixture.device.calls().reads, 0);
}

TEST(PreviewArchive, ReturnsAtOnceWhenTheWindowClosesAtEitherEventPoint) {
  core::ByteBuffer image(64 * kSector);
  PutLocalEntry(image, 4 * kSector, {.name = "a"});
  for (int point : {1, 2}) {
    SCOPED_TRACE(point);
    CarveFixture fixture(image);
    AppendResultEntry(fixture.window, "10000000-(3KB).ZIP", 4, 6);
    fixture.window.current = 0;
    fixture.window.AtEventPoint(point, [&] { fixture.context.closing = true; });
    PreviewArchive(fixture.context);
    // An unchanged count shows that no further event point follows the close. The empty tree at
    // point 2 shows that names are added after it.
    EXPECT_EQ(fixture.window.eventPoints, point);
    EXPECT_TRUE(fixture.window.preview.empty());
  }
}

TEST(PreviewArchive, ANestedPreviewAtAnEventPointAddsToTheSameTree) {
  core::ByteBuffer image(64 * kSector);
  PutLocalEntry(image, 4 * kSector, {.name = "outer"});
  PutLocalEntry(image, 40 * kSector, {.name = "inner"});
  CarveFixture fixture(image);
  AppendResultEntry(fixture.window, "10000000-(3KB).ZIP", 4, 6);
  AppendResultEntry(fixture.window, "10000001-(3KB).ZIP", 40, 6);
  fixture.window.current = 0;
  // The current item changes while the outer run waits at its second point.
  fixture.window.AtEventPoint(2, [&] {
    // By now the outer run has chosen its entry and emptied the tree, so the new current item does
    // not redirect it. The nested run lists inner and returns, then the outer run appends outer
    // without clearing again.
    fixture.window.current = 1;
    PreviewArchive(fixture.context);
  });
  PreviewArchive(fixture.context);
  EXPECT_EQ(PreviewNames(fixture.window), (std::vector<Listed>{{"inner"}, {"outer"}}));
}

}  // namespace
}  // namespace rozodo::carve
