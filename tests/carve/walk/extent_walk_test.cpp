/*
 * Builds ZIP images in memory and checks how far stepping from one local header to the next makes
 * an archive reach. The walk tests go through Walk, which runs WalkLocalHeaders on a fresh fixture
 * and returns what was listed together with the state the call may change, so rejected hits can be
 * shown to leave that state alone. One test also reads the raw trace, and the last one checks
 * ReadLocalHeader on bare bytes, with no fixture. The expected values rest on 512-byte sectors and
 * on entries of 30 header bytes plus name, extra field and data.
 */
#include "carve/walk/extent_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "carve/carve_fixture.h"
#include "carve/listing_walk.h"
#include "carve/zip/local_header.h"
#include "carve/zip_image.h"

namespace rozodo::carve {
namespace {

using testing::CarveFixture;
using testing::LocalEntry;
using testing::PutBytes;
using testing::PutDirectory;
using testing::PutLocalEntry;

constexpr std::size_t kSector = 512;

struct WalkOutcome {
  std::vector<ResultEntry> entries;
  // Last sector of the listed archive, inclusive: a start at sector 3 with 16 sectors gives 18. A
  // rejected walk leaves the value that was passed in.
  std::int64_t previousEnd = 0;
  std::int32_t nextNumber = 0;
  CandidateOutcome verdict;
};

WalkOutcome Walk(core::ByteBuffer image, std::int64_t startSector, std::int32_t firstOffset,
                 std::int64_t previousEnd = 0) {
  CarveFixture fixture(std::move(image));
  // The expected display names and next numbers all count from this value, so changing it breaks
  // them together.
  fixture.state.NextArchiveNumber = 10000000;
  // Kept in a variable so the walk has finished before the return below reads previousEnd and the
  // fixture. Called inside that list after them, it would leave the values from before the walk in
  // the result.
  const CandidateOutcome verdict =
      WalkLocalHeaders(fixture.context, startSector, firstOffset, previousEnd);
  return {fixture.Entries(), previousEnd, fixture.state.NextArchiveNumber, verdict};
}

// The reason a walk was rejected for, by its stable name; "listed" when it was not.
std::string Verdict(const WalkOutcome& out) {
  return out.verdict.rejection ? std::string(RejectReasonName(*out.verdict.rejection)) : "listed";
}

// A two-entry archive: first header at offset 100 of sector 3, entries
// of 5038 and 3038 bytes, the central directory at offset 8176 from the start sector.
constexpr std::int64_t kExampleSector = 3;
constexpr std::size_t kExampleBase = kExampleSector * kSector;
constexpr std::size_t kExampleDirectory = kExampleBase + 8176;

core::ByteBuffer ExampleLocals(std::size_t sectors = 200) {
  core::ByteBuffer image(sectors * kSector);
  std::size_t at = PutLocalEntry(image, kExampleBase + 100, {.name = "entry001", .dataSize = 5000});
  at = PutLocalEntry(image, at, {.name = "entry002", .dataSize = 3000});
  // Ties the constant to what the builder wrote: 100 + (30 + 8 + 5000) + (30 + 8 + 3000) = 8176. A
  // fatal ASSERT cannot be used here, because the function returns a value.
  EXPECT_EQ(at, kExampleDirectory);
  return image;
}

TEST(ExtentWalk, TwoEntriesEndAtTheCentralDirectory) {
  core::ByteBuffer image = ExampleLocals();
  PutBytes(image, kExampleDirectory, testing::kCentralSig);  // no end record follows

  CarveFixture fixture(image);
  BlockReader reader(fixture.device, "C", fixture.state.TotalSectors);
  const WalkTrace trace = TraceLocalHeaders(reader, kExampleSector, 100);
  // Three steps for two entries, so this number cannot be read as an entry count.
  EXPECT_EQ(trace.steps, 3);
  EXPECT_EQ(trace.endOffset, 8176);
  // 8176 / 512 is 15 with 496 left over, so the directory starts in the sixteenth sector, and that
  // sector counts in full.
  EXPECT_EQ(trace.sectorCount, 16);
  EXPECT_EQ(trace.lastHeaderOffset, 5138);

  const WalkOutcome out = Walk(image, kExampleSector, 100);
  ASSERT_EQ(out.entries.size(), 1u);
  EXPECT_EQ(out.entries[0].DisplayName, "10000000-(8KB).ZIP");
  EXPECT_EQ(out.entries[0].StartSector, kExampleSector);
  EXPECT_EQ(out.entries[0].SectorCount, 16);
  EXPECT_EQ(out.previousEnd, kExampleSector + 15);
  EXPECT_EQ(out.nextNumber, 10000001);
  // A central directory header with nothing after it: the walk's extent stands, and says why.
  EXPECT_TRUE(out.verdict.listed());
  EXPECT_EQ(out.verdict.completion, CompletionNote::kNoEndRecord);
}

// One entry from offset 0 of sector 1 whose end lies in sector E - 1 counted from there, where
// a central directory signature without end record stops the walk.
core::ByteBuffer SingleEntryEndingInSector(std::int64_t sectorCount) {
  core::ByteBuffer image((static_cast<std::size_t>(sectorCount) + 4) * kSector);
  // For a count of 6 this is 512 + 5 * 512 + 10 = 3082, ten bytes into the sixth sector counted
  // from sector 1.
  const std::size_t end = kSector + (static_cast<std::size_t>(sectorCount) - 1) * kSector + 10;
  // The 38 taken off is the 30-byte header plus the 8-byte name, so that the entry stops exactly
  // at end.
  PutLocalEntry(image, kSector, {.name = "entry001", .dataSize = end - kSector - 38});
  PutBytes(image, end, testing::kCentralSig);
  return image;
}

// Two sectors make a KB and the text rounds down: 7 sectors are 3.5 KB and show as 3KB, 4095 still
// show as 1MB. The rows sit on both sides of the smallest listed count, 6, and of the change from
// KB to MB at 2048.
TEST(ExtentWalk, SectorCountGivesTheSizeText) {
  const struct {
    std::int64_t sectors;
    const char* name;  // nullptr: not listed, for too few sectors
  } cases[] = {{5, nullptr},
               {6, "10000000-(3KB).ZIP"},
               {7, "10000000-(3KB).ZIP"},
               {2047, "10000000-(1023KB).ZIP"},
               {2048, "10000000-(1MB).ZIP"},
               {4095, "10000000-(1MB).ZIP"},
               {4096, "10000000-(2MB).ZIP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sectors);
    const WalkOutcome out = Walk(SingleEntryEndingInSector(c.sectors), 1, 0);
    if (c.name == nullptr) {
      EXPECT_EQ(Verdict(out), "too_few_sectors");
      EXPECT_TRUE(out.entries.empty());
      // A rejected hit uses up no archive number, so the next listed archive gets this one.
      EXPECT_EQ(out.nextNumber, 10000000);
      continue;
    }
    EXPECT_EQ(Verdict(out), "listed");
    ASSERT_EQ(out.entries.size(), 1u);
    EXPECT_EQ(out.entries[0].DisplayName, c.name);
    EXPECT_EQ(out.entries[0].SectorCount, c.sectors);
    // The walk starts at sector 1, so the inclusive end, 1 + sectors - 1, equals the count itself.
    EXPECT_EQ(out.previousEnd, c.sectors);
  }
}

TEST(ExtentWalk, SingleLongEntryLandsOnItsCentralDirectory) {
  core::ByteBuffer image(400 * kSector);
  const std::size_t base = 10 * kSector;
  PutLocalEntry(image, base, {.name = "entry001", .dataSize = 100000});
  PutBytes(image, base + 100038, testing::kCentralSig);  // sector 10 + 195, offset 198
  const WalkOutcome out = Walk(image, 10, 0);
  ASSERT_EQ(out.entries.size(), 1u);
  EXPECT_EQ(out.entries[0].DisplayName, "10000000-(98KB).ZIP");
  EXPECT_EQ(out.entries[0].SectorCount, 196);
}

TEST(ExtentWalk, RejectedHitsChangeNothing) {
  // The central directory already in the first head: the entry's length is never taken.
  core::ByteBuffer shortArchive(40 * kSector);
  {
    // The entry takes 30 + 8 + 300 = 338 bytes, so its directory begins within the same 512-byte
    // sector as its header.
    const std::size_t end = PutLocalEntry(shortArchive, 5 * kSector, {.dataSize = 300});
    PutDirectory(shortArchive, 5 * kSector, end, {"file.txt"});
  }
  // Sizes in data descriptors: the walk steps onto the first entry's data.
  core::ByteBuffer described(60 * kSector);
  {
    std::size_t at = PutLocalEntry(described, 5 * kSector, {.flags = 0x0008});
    at += 5000;  // the data, then its descriptor
    PutBytes(described, at, std::string("PK\x07\x08", 4));
    at = PutLocalEntry(described, at + 16, {.name = "b.txt", .dataSize = 5000});
    PutDirectory(described, 5 * kSector, at, {"file.txt", "b.txt"});
  }
  core::ByteBuffer example = ExampleLocals();
  PutBytes(example, kExampleDirectory, testing::kCentralSig);
  // The example moved to sector 0.
  core::ByteBuffer atSectorZero(example.begin() + kExampleBase, example.end());

  // Each row breaks the rule its reason names. Where a row breaks others too (the first two and
  // the last are also under six sectors), the reason is the first rule broken, in the order
  // position, steps, where a single step ends, size.
  const struct {
    const char* what;
    // Two rows share shortArchive and another uses example again. Walk takes its image by value,
    // so every row starts from the same bytes.
    const core::ByteBuffer& image;
    std::int64_t sector;
    std::int32_t offset;
    std::int64_t previousEnd;
    const char* reason;
  } cases[] = {
      {"directory in the first head", shortArchive, 5, 0, 0, "no_entry_stepped"},
      {"data descriptors", described, 5, 0, 0, "single_step_not_on_record"},
      {"header in sector 0", atSectorZero, 0, 100, 0, "inside_listed_archive"},
      {"start sector equal to the previous end", example, kExampleSector, 100, kExampleSector,
       "inside_listed_archive"},
      {"inside the archive listed last, and no entry", shortArchive, 5, 0, 7,
       "inside_listed_archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WalkOutcome out = Walk(c.image, c.sector, c.offset, c.previousEnd);
    EXPECT_EQ(Verdict(out), c.reason);
    EXPECT_TRUE(out.entries.empty());
    // Compared with the row's own input, not with 0, so a rejection that reset the previous end
    // would show up too.
    EXPECT_EQ(out.previousEnd, c.previousEnd);
    EXPECT_EQ(out.nextNumber, 10000000);
  }
  // The same image and offset as the rejected row, with the previous end one sector lower: a start
  // of 3 passes after 2 but not after 3. This shows that the position alone caused that rejection.
  EXPECT_EQ(Walk(example, kExampleSector, 100, kExampleSector - 1).entries.size(), 1u);
}

TEST(ExtentWalk, SingleStepNeedsARecordWhereItEnds) {
  constexpr const char* kNotOnRecord = "single_step_not_on_record";
  const struct {
    // Four bytes placed where the only entry ends. PK followed by 3 and 5 is one off a local
    // header's signature, so matching the PK prefix is not enough.
    std::string atEnd;
    const char* verdict;
  } cases[] = {
      {std::string(4, '\0'), kNotOnRecord},         {"junk", kNotOnRecord},
      {std::string("PK\x03\x05", 4), kNotOnRecord}, {std::string("PK\x01\x02", 4), "listed"},
      {std::string("PK\x05\x06", 4), "listed"},     {std::string("PK\x06\x06", 4), "listed"},
      {std::string("PK\x07\x08", 4), "listed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.atEnd));
    core::ByteBuffer image(100 * kSector);
    PutLocalEntry(image, 10 * kSector, {.name = "entry001", .dataSize = 20000});
    // 20038 is 30 + 8 + 20000. The extent is then 40 sectors, well above the minimum of six, so
    // the size rule cannot be what rejects a row.
    PutBytes(image, 10 * kSector + 20038, c.atEnd);
    const WalkOutcome out = Walk(image, 10, 0);
    EXPECT_EQ(Verdict(out), c.verdict);
    EXPECT_EQ(out.entries.size(), out.verdict.listed() ? 1u : 0u);
  }
}

TEST(ExtentWalk, Zip64SizeComesFromTheExtraField) {
  core::ByteBuffer image(300 * kSector);
  const std::size_t base = 10 * kSector;
  std::size_t at = PutLocalEntry(image, base,
                                 {.name = "entry001",
                                  .dataSize = 40000,
                                  .extra = testing::Zip64Extra(40000),
                                  .sizeField = 0xFFFFFFFF});
  at = PutLocalEntry(image, at, {.name = "entry002", .dataSize = 3000});
  PutBytes(image, at, testing::kCentralSig);
  const WalkOutcome out = Walk(image, 10, 0);
  ASSERT_EQ(out.entries.size(), 1u);
  EXPECT_EQ(out.entries[0].SectorCount, static_cast<std::int64_t>((at - base) / kSector + 1));
}

TEST(LocalHeader, ReadsLengthsFlagsAndZip64Size) {
  const auto header = [](const LocalEntry& entry) {
    core::ByteBuffer bytes(200);
    PutLocalEntry(bytes, 0, entry);
    return bytes;
  };
  // The length is given because the bytes contain a zero, which would otherwise end the string
  // after three. It is a 4-byte field head announcing 5 bytes of data, 9 in all, hence the 29
  // expected when the 20-byte ZIP64 field follows it.
  const std::string otherExtra("\x55\x54\x05\x00\x01\x02\x03\x04\x05", 9);
  const struct {
    const char* what;
    core::ByteBuffer bytes;
    std::uint64_t compressed;
    bool zip64;
    std::uint32_t extraLength;
  } cases[] = {
      {"plain", header({.name = "ab", .dataSize = 7, .flags = 0x0808}), 7, false, 0},
      {"zip64", header({.extra = testing::Zip64Extra(1ull << 33), .sizeField = 0xFFFFFFFF}),
       1ull << 33, true, 20},
      {"zip64 after another field",
       header({.extra = otherExtra + testing::Zip64Extra(77), .sizeField = 0xFFFFFFFF}), 77, true,
       29},
      {"marker without zip64 field", header({.extra = otherExtra, .sizeField = 0xFFFFFFFF}),
       0xFFFFFFFF, false, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto fields = ReadLocalHeader(c.bytes);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->compressedSize, c.compressed);
    EXPECT_EQ(fields->zip64Size, c.zip64);
    EXPECT_EQ(fields->extraLength, c.extraLength);
  }
  // Relies on the plain row staying first in the table, as the flags and lengths below are that
  // row's.
  const auto plain = ReadLocalHeader(cases[0].bytes);
  EXPECT_EQ(plain->flags, 0x0808);
  EXPECT_EQ(plain->nameLength, 2u);
  EXPECT_EQ(plain->EntryLength(), 30u + 2 + 7);

  // A ZIP64 field cut off by the end of the bytes given is not trusted.
  core::ByteBuffer cut = header({.extra = testing::Zip64Extra(77), .sizeField = 0xFFFFFFFF});
  // Keeps the 30 fixed bytes, the 8-byte name and only 10 of the extra field's 20 bytes. The
  // header still reads, but its size stays the raw 32-bit marker.
  cut.resize(30 + 8 + 10);
  EXPECT_EQ(ReadLocalHeader(cut)->compressedSize, 0xFFFFFFFFu);
  // One byte short of the fixed 30-byte part, so no header comes back at all.
  EXPECT_FALSE(ReadLocalHeader(core::ByteView(cut).first(29)));
}

}  // namespace
}  // namespace rozodo::carve
