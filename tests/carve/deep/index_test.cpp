// The deep pass's index: the same records whether the bytes come whole or in chunks cut
// anywhere (records across a seam), and whether it stays in memory or moves to temporary files;
// the same entries and saved bytes from a pass whose index took a few KiB of memory; a pass
// whose temporary files cannot be written ends with the reason; the bounds a pass ran out of
// are told, a run of central headers longer than any archive is indexed only that far; a spilled
// column's lookups by position, and its runs copied out, answer as in memory, and again once
// read back; two threads give what one gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "carve/carve_fixture.h"
#include "carve/context.h"
#include "carve/deep/index/column.h"
#include "carve/deep/index/deep_index.h"
#include "carve/deep/index/spill_file.h"
#include "carve/deep/pass.h"
#include "carve/deep_fixture.h"
#include "carve/deep_session.h"
#include "carve/scan.h"

namespace rozodo::testing {
namespace {

// Every record of the index, by kind and place and the fields that matter.
std::set<std::tuple<int, std::uint64_t, std::uint64_t>> Records(const carve::DeepIndex& index) {
  std::set<std::tuple<int, std::uint64_t, std::uint64_t>> all;
  for (std::uint64_t i = 0; i < index.locals.size(); ++i)
    all.emplace(0, index.locals[i].at, index.locals[i].nameKey ^ index.locals[i].values.crc);
  for (std::uint64_t i = 0; i < index.centrals.size(); ++i)
    all.emplace(1, index.centrals[i].at, index.centrals[i].localOffset);
  for (std::uint64_t i = 0; i < index.ends.size(); ++i)
    all.emplace(2, index.ends[i].at, index.ends[i].recordsAt);
  for (std::uint64_t i = 0; i < index.descriptors.size(); ++i)
    all.emplace(3, index.descriptors[i].at, index.descriptors[i].bytes[4]);
  for (std::uint64_t i = 0; i < index.cutHeads.size(); ++i) all.emplace(4, index.cutHeads[i], 0);
  return all;
}

class DeepIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Python(dir_, std::string(kUnseekableStream) + std::string(kMakeMixedArchive) + R"(
s = Stream()
with zipfile.ZipFile(s, 'w', compression=zipfile.ZIP_DEFLATED) as z:
    for i in range(6):
        z.writestr('s/m%02d' % i, text(4000 + 3000 * i))
open(os.path.join(d, 'streamed.zip'), 'wb').write(bytes(s.data))
)" + kListMembers),
              0);
    mixed_ = FileBytes(dir_.path() / "mixed.zip");
    streamed_ = FileBytes(dir_.path() / "streamed.zip");
  }

  // The mixed archive in three pieces out of order and the streamed one whole, in filler.
  core::ByteBuffer Image() const {
    core::ByteBuffer image = FillerVolume(256, 41);
    const std::size_t n = ClusterCount(mixed_);
    PutClusters(image, mixed_, 2 * n / 3, n, 6);
    PutClusters(image, mixed_, 0, n / 3, 80);
    PutClusters(image, mixed_, n / 3, 2 * n / 3, 150);
    std::copy(streamed_.begin(), streamed_.end(), image.begin() + 200 * kCluster + 700);
    return image;
  }

  TempDir dir_;
  core::ByteBuffer mixed_;
  core::ByteBuffer streamed_;
};

TEST_F(DeepIndexTest, ChunksCutAnywhereAndSpilledColumnsGiveTheSameRecords) {
  const core::ByteBuffer image = Image();
  carve::MemoryVolumeReader volume(image);
  const auto whole = Records(carve::IndexVolume(volume));
  ASSERT_GT(whole.size(), 40u);
  // Chunks smaller and larger than what a record may reach, cut inside records; and an index
  // allowed a few KiB of memory, which moves every column into a temporary file.
  for (const std::size_t chunk : {std::size_t{5000}, std::size_t{77777}, std::size_t{300001}}) {
    for (const std::size_t memory : {std::size_t{48} << 20, std::size_t{4096}}) {
      SCOPED_TRACE(std::to_string(chunk) + " byte chunks, " + std::to_string(memory) + " bytes");
      carve::IndexOptions options;
      options.memoryBytes = memory;
      carve::DeepIndexer indexer(options);
      for (std::size_t at = 0; at < image.size(); at += chunk)
        indexer.Feed(at, core::ByteView(image).subspan(at, std::min(chunk, image.size() - at)));
      const carve::DeepIndex index = indexer.Finish();
      EXPECT_FALSE(index.failed()) << index.FailureText();
      EXPECT_EQ(index.locals.spilled(), memory == 4096);
      EXPECT_EQ(Records(index), whole);
    }
  }
}

// A run of central headers longer than any archive the pass would keep (a volume of nothing
// but central headers) is indexed only that far, and the pass says a bound ran out; the
// directory after it is indexed whole.
TEST_F(DeepIndexTest, ACentralRunLongerThanAnyArchiveIsIndexedOnlyThatFar) {
  const std::uint8_t kCentral[] = {'P', 'K', 1, 2};
  const auto first = std::search(streamed_.begin(), streamed_.end(), kCentral, kCentral + 4);
  ASSERT_NE(first, streamed_.end());
  const auto field = [&](std::ptrdiff_t at) {
    return static_cast<std::ptrdiff_t>(first[at] | (first[at + 1] << 8));
  };
  core::ByteBuffer header(first, first + 46 + field(28) + field(30) + field(32));
  // A name that holds a descriptor's signature: inside the run's headers past the cut it is not
  // indexed, however the chunks fall.
  ASSERT_GE(field(28), 4);
  const std::uint8_t kDescriptor[] = {'P', 'K', 7, 8};
  std::copy(kDescriptor, kDescriptor + 4, header.begin() + 46);
  core::ByteBuffer image = FillerVolume(64, 5);
  for (std::size_t k = 0; k < 300; ++k)
    std::copy(header.begin(), header.end(),
              image.begin() + static_cast<std::ptrdiff_t>(1000 + k * header.size()));
  std::copy(streamed_.begin(), streamed_.end(), image.begin() + 40 * kCluster + 300);
  carve::MemoryVolumeReader volume(image);

  carve::DeepOptions options;
  const carve::DeepIndex whole = carve::IndexVolume(volume, options.index);
  EXPECT_FALSE(whole.runCut);
  ASSERT_EQ(whole.centrals.size(), 300u + 6u);
  options.index.longestCentralRun = 8;
  carve::DeepIndex cut = carve::IndexVolume(volume, options.index);
  EXPECT_TRUE(cut.runCut);
  ASSERT_EQ(cut.centrals.size(), 8u + 6u);
  for (std::uint64_t i = 0; i < 8; ++i) EXPECT_EQ(cut.centrals[i].at, 1000 + i * header.size());
  for (std::uint64_t i = 0; i < 6; ++i)
    EXPECT_EQ(cut.centrals[8 + i].at, whole.centrals[300 + i].at);
  // Chunks that cut the run's headers anywhere give the same index.
  for (const std::size_t chunk : {std::size_t{97}, std::size_t{5000}, std::size_t{77777}}) {
    carve::DeepIndexer indexer(options.index);
    for (std::size_t at = 0; at < image.size(); at += chunk)
      indexer.Feed(at, core::ByteView(image).subspan(at, std::min(chunk, image.size() - at)));
    EXPECT_EQ(Records(indexer.Finish()), Records(cut)) << chunk << " byte chunks";
  }

  const carve::DeepOutcome out = carve::DeepScanIndexed(volume, std::move(cut), {}, options);
  EXPECT_NE(
      std::find(out.report.cutShort.begin(), out.report.cutShort.end(), carve::DeepLimit::kEntries),
      out.report.cutShort.end());
  bool found = false;
  for (std::size_t k = 0; k < out.entries.size(); ++k) {
    const carve::DeepSummary& e = out.entries.Summary(k);
    found = found || (e.exact && e.FirstByte() == 40 * kCluster + 300);
  }
  EXPECT_TRUE(found);
}

// A spilled column answers lookups by position as one in memory does, with no filter, a filter
// nearly every position passes, and one that rules out most: records at irregular places
// across many pages, looked up at every byte, with hints near and far.
TEST(DeepColumn, SpilledLookupsAnswerAsInMemoryWhateverTheFilter) {
  carve::Column<std::uint64_t> plain;
  std::vector<std::uint64_t> positions;
  for (std::uint64_t at = 5, step = 1; positions.size() < 5000; at += step, step = step % 13 + 1)
    positions.push_back(at);
  for (const std::uint64_t at : positions) plain.Append(at);
  const std::uint64_t last = positions.back() + 20;
  for (const std::size_t filterBytes : {std::size_t{0}, std::size_t{8}, std::size_t{1} << 16}) {
    SCOPED_TRACE(std::to_string(filterBytes) + " filter bytes");
    carve::Column<std::uint64_t> spilled;
    // Half before the spill and half after it: both must reach the file and the filter.
    for (std::size_t k = 0; k < positions.size() / 2; ++k) spilled.Append(positions[k]);
    std::string error;
    auto file = carve::SpillFile::Create("", error);
    ASSERT_NE(file, nullptr) << error;
    ASSERT_TRUE(spilled.Spill(std::move(file), filterBytes));
    for (std::size_t k = positions.size() / 2; k < positions.size(); ++k)
      spilled.Append(positions[k]);
    ASSERT_EQ(spilled.size(), plain.size());
    // The last records appended, asked for before any page is read: the filter may not have
    // taken them yet.
    for (std::size_t k = positions.size() - 3; k < positions.size(); ++k)
      EXPECT_EQ(spilled.Find(positions[k]), k);
    std::uint64_t nearHint = 0;
    std::uint64_t plainHint = 0;
    std::size_t mismatches = 0;
    for (std::uint64_t at = 0; at < last; ++at) {
      std::uint64_t farHint = (at * 7919) % plain.size();
      const std::uint64_t want = plain.FindFrom(at, plainHint);
      const bool same = spilled.Find(at) == want && spilled.FindFrom(at, nearHint) == want &&
                        spilled.FindFrom(at, farHint) == want &&
                        spilled.LowerBound(at) == plain.LowerBound(at);
      if (!same && ++mismatches < 5) ADD_FAILURE() << "lookup at " << at;
    }
    EXPECT_EQ(mismatches, 0u);
    // Runs of records copied out at once: within a page, across pages, into the records still
    // in memory.
    for (const auto& [first, count] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
             {0, 1}, {3, 500}, {511, 2}, {1000, 1600}, {2400, 2600}, {4999, 1}}) {
      std::vector<std::uint64_t> out(static_cast<std::size_t>(count));
      spilled.CopyOut(first, count, out.data());
      EXPECT_TRUE(std::equal(out.begin(), out.end(), positions.begin() + first))
          << count << " from " << first;
    }
    // Read back into memory: every record where it was, the file let go.
    ASSERT_TRUE(spilled.Unspill());
    EXPECT_FALSE(spilled.spilled());
    ASSERT_EQ(spilled.size(), plain.size());
    std::vector<std::uint64_t> back(positions.size());
    spilled.CopyOut(0, back.size(), back.data());
    EXPECT_EQ(back, positions);
    std::uint64_t hint = 0;
    EXPECT_EQ(spilled.FindFrom(positions[4321], hint), 4321u);
  }
}

// Threads reading a spilled column at once, each numbered with a cache of its own and one
// without a number sharing the spare, answer as one thread would: the column spans many more
// pages than a cache holds, so each thread's walk keeps replacing pages.
TEST(DeepColumn, ThreadsReadingASpilledColumnAtOnceAnswerAsOneWould) {
  constexpr std::uint64_t kRecords = 400000;  // every third byte from 1 on
  carve::Column<std::uint64_t> column;
  for (std::uint64_t k = 0; k < kRecords; ++k) column.Append(3 * k + 1);
  std::string error;
  auto file = carve::SpillFile::Create("", error);
  ASSERT_NE(file, nullptr) << error;
  ASSERT_TRUE(column.Spill(std::move(file)));
  constexpr std::size_t kReaders = 3;
  column.ReadConcurrently(kReaders);
  std::vector<std::uint64_t> wrong(kReaders + 1, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t <= kReaders; ++t) {
    threads.emplace_back([&, t] {
      const carve::IndexReaderScope reader(t == kReaders ? 99 : t);
      // Each from its own place, jumping about, so that no two threads want the same pages.
      std::uint64_t hint = 0;
      for (std::uint64_t n = 0; n < 3 * kRecords; ++n) {
        const std::uint64_t at = (n * 7919 + t * kRecords) % (3 * kRecords);
        const std::uint64_t want = at % 3 == 1 ? at / 3 : kRecords;
        std::uint64_t record = 0;
        if (want < kRecords) column.CopyOut(want, 1, &record);
        if (column.FindFrom(at, hint) != want || column.LowerBound(at) != (at + 1) / 3 ||
            (want < kRecords && record != at))
          ++wrong[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  column.ReadConcurrently(1);
  EXPECT_EQ(wrong, std::vector<std::uint64_t>(kReaders + 1, 0));
  EXPECT_FALSE(column.failed());
}

TEST_F(DeepIndexTest, ATinyIndexMemoryGivesTheSameEntriesAndSavedBytes) {
  const core::ByteBuffer image = Image();
  const DeepRun a = RunDeep(image);
  ASSERT_EQ(a.entries.size(), 2u);
  // Spilled all through the pass, the entries too, and spilled during the scan only (the pass
  // reads it back).
  for (const std::size_t passMemory : {std::size_t{4096}, std::size_t{1} << 30}) {
    SCOPED_TRACE(passMemory);
    carve::DeepOptions tiny;
    tiny.index.memoryBytes = 4096;
    tiny.index.passMemoryBytes = passMemory;
    tiny.entryMemoryBytes = passMemory == 4096 ? 0 : tiny.entryMemoryBytes;
    const DeepRun b = RunDeep(image, {}, tiny);
    ASSERT_EQ(b.entries.size(), a.entries.size());
    for (std::size_t k = 0; k < a.entries.size(); ++k) {
      EXPECT_EQ(a.entries[k].fragments, b.entries[k].fragments);
      EXPECT_EQ(a.entries[k].health.verified, b.entries[k].health.verified);
      carve::BufferSink x;
      carve::BufferSink y;
      ASSERT_TRUE(carve::WriteDeepArchive(*a.volume, a.entries[k], x).ok);
      ASSERT_TRUE(carve::WriteDeepArchive(*b.volume, b.entries[k], y).ok);
      EXPECT_EQ(x.bytes, y.bytes);
    }
  }
  // Both come back as the very archives that were laid there.
  carve::BufferSink first;
  ASSERT_TRUE(carve::WriteDeepArchive(*a.volume, a.entries[0], first).ok);
  EXPECT_TRUE(a.entries[0].exact);
  EXPECT_EQ(first.bytes, mixed_);
}

// Enough whole archives beside the fragmented one that the pass shares placing them, checking
// and building their entries among its threads: what two threads give is what one gives, the
// same entries in the same order, saved byte for byte alike.
TEST_F(DeepIndexTest, TwoThreadsGiveWhatOneGives) {
  core::ByteBuffer image = Image();
  const std::size_t each = ClusterCount(streamed_) + 1;
  const std::size_t copies = 80;
  core::ByteBuffer more = FillerVolume(copies * each, 9);
  for (std::size_t k = 0; k < copies; ++k)
    PutClusters(more, streamed_, 0, ClusterCount(streamed_), k * each);
  image.insert(image.end(), more.begin(), more.end());
  carve::DeepOptions one;
  one.threads = 1;
  const DeepRun a = RunDeep(image, {}, one);
  ASSERT_GE(a.entries.size(), copies + 2);
  EXPECT_EQ(std::count_if(a.entries.begin(), a.entries.end(),
                          [](const carve::DeepEntry& e) { return e.exact; }),
            static_cast<std::ptrdiff_t>(copies + 2));
  // With the index in memory, and spilled all through the pass (the threads share its files).
  for (const std::size_t memory : {std::size_t{48} << 20, std::size_t{4096}}) {
    SCOPED_TRACE(memory);
    carve::DeepOptions two;
    two.index.memoryBytes = memory;
    two.index.passMemoryBytes = memory;
    const DeepRun b = RunDeep(image, {}, two);
    ASSERT_EQ(b.entries.size(), a.entries.size());
    for (std::size_t k = 0; k < a.entries.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(a.entries[k].fragments, b.entries[k].fragments);
      EXPECT_EQ(a.entries[k].exact, b.entries[k].exact);
      EXPECT_EQ(a.entries[k].health.verified, b.entries[k].health.verified);
      EXPECT_EQ(SavedNames(a.entries[k]), SavedNames(b.entries[k]));
      carve::BufferSink x;
      carve::BufferSink y;
      ASSERT_TRUE(carve::WriteDeepArchive(*a.volume, a.entries[k], x).ok);
      ASSERT_TRUE(carve::WriteDeepArchive(*b.volume, b.entries[k], y).ok);
      EXPECT_EQ(x.bytes, y.bytes);
    }
  }
}

TEST_F(DeepIndexTest, AnUnwritableTemporaryFolderEndsThePassWithItsReasonAndKeepsThePlainScan) {
  const core::ByteBuffer image = Image();
  carve::DeepOptions options;
  options.index.memoryBytes = 4096;
  options.index.passMemoryBytes = 4096;
  options.index.spillDirectory = (dir_.path() / "no such folder").string();
  carve::MemoryVolumeReader volume(image);
  const carve::DeepOutcome out =
      carve::DeepScanIndexed(volume, carve::IndexVolume(volume, options.index), {}, options);
  EXPECT_TRUE(out.entries.empty());
  EXPECT_NE(out.report.failure.find("no such folder"), std::string::npos) << out.report.failure;
  // The index held in memory, the entries' members bound for the folder.
  carve::DeepOptions entries;
  entries.entryMemoryBytes = 0;
  entries.index.spillDirectory = options.index.spillDirectory;
  const carve::DeepOutcome none =
      carve::DeepScanIndexed(volume, carve::IndexVolume(volume, entries.index), {}, entries);
  EXPECT_TRUE(none.entries.empty());
  EXPECT_NE(none.report.failure.find("no such folder"), std::string::npos) << none.report.failure;

  // In a scan: the plain entries stay, the report says why the deep pass ended.
  CarveFixture fixture(image);
  fixture.context.deep->recovery = true;
  fixture.context.deep->options = options;
  carve::ScanVolume(fixture.context);
  EXPECT_NE(fixture.context.report.deepFailure.find("no such folder"), std::string::npos);
  EXPECT_FALSE(fixture.context.report.deepEntries.has_value() &&
               *fixture.context.report.deepEntries > 0);
  CarveFixture plain(image);
  carve::ScanVolume(plain.context);
  EXPECT_EQ(fixture.Entries().size(), plain.Entries().size());
}

TEST_F(DeepIndexTest, ABoundThatRunsOutIsToldAndThePassStillEnds) {
  const core::ByteBuffer image = Image();
  struct Case {
    const char* what;
    carve::DeepOptions options;
    carve::DeepLimit limit;
  };
  std::vector<Case> cases(3);
  cases[0] = {"one join try", {}, carve::DeepLimit::kJoinTries};
  cases[0].options.joinTriesInAll = 1;
  cases[1] = {"one entry", {}, carve::DeepLimit::kEntries};
  cases[1].options.mostEntries = 1;
  cases[2] = {"few records", {}, carve::DeepLimit::kIndexFull};
  cases[2].options.index.largestRecordCount = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    carve::MemoryVolumeReader volume(image);
    const carve::DeepOutcome out =
        carve::DeepScanIndexed(volume, carve::IndexVolume(volume, c.options.index), {}, c.options);
    EXPECT_NE(std::find(out.report.cutShort.begin(), out.report.cutShort.end(), c.limit),
              out.report.cutShort.end());
    EXPECT_LE(out.entries.size(), 2u);
  }
}

}  // namespace
}  // namespace rozodo::testing
