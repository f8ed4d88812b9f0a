// Archives cut into fragments at cluster boundaries and laid on the volume in order with gaps
// or out of order, with head and tail destroyed or kept: every member whose bytes survive must
// come back, once, in a saved file that zipfile and unzip -t accept.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "carve/deep/pass.h"
#include "carve/deep/writer.h"
#include "carve/deep_fixture.h"

namespace rozodo::testing {
namespace {

using carve::DeepEntry;

// A piece of the archive, clusters [first, last), laid from volume cluster `to` on.
struct Piece {
  std::size_t first;
  std::size_t last;  // SIZE_MAX: to the archive's end
  std::size_t to;
};

struct Layout {
  const char* what;
  std::vector<Piece> pieces;
};

// The entry that begins at `fragment` is `archive` byte for byte, and no other entry holds a
// record inside that fragment.
void ExpectOnlyItsOwn(const DeepRun& run, const core::ByteBuffer& archive,
                      const carve::ByteRange& fragment) {
  bool exact = false;
  for (const DeepEntry& e : run.entries) {
    if (e.FirstByte() == fragment.begin) {
      EXPECT_TRUE(e.exact);
      carve::BufferSink sink;
      ASSERT_TRUE(carve::WriteDeepArchive(*run.volume, e, sink).ok);
      exact = sink.bytes == archive;
      continue;
    }
    for (const carve::ByteRange& piece : e.pieces)
      EXPECT_FALSE(piece.begin >= fragment.begin && piece.begin < fragment.end)
          << "an entry at " << e.FirstByte() << " holds a record of the other archive";
  }
  EXPECT_TRUE(exact);
}

// The run found one entry, and it saves as `archive` byte for byte.
void ExpectTheArchiveItself(const DeepRun& run, const core::ByteBuffer& archive) {
  ASSERT_EQ(run.entries.size(), 1u);
  EXPECT_TRUE(run.entries[0].exact);
  carve::BufferSink sink;
  ASSERT_TRUE(carve::WriteDeepArchive(*run.volume, run.entries[0], sink).ok);
  EXPECT_EQ(sink.bytes, archive);
}

class DeepFragments : public ::testing::Test {
 protected:
  // Lays the pieces of `archive` into filler, scans deep, saves every entry and checks the
  // union of what comes back against the members whose bytes all survive.
  void Expect(const core::ByteBuffer& archive, const std::vector<MemberPlace>& places,
              const Layout& layout) {
    SCOPED_TRACE(layout.what);
    core::ByteBuffer image = FillerVolume(256, 21);
    std::vector<std::pair<std::size_t, std::size_t>> kept;
    for (const Piece& p : layout.pieces) {
      const std::size_t last = std::min(p.last, ClusterCount(archive));
      PutClusters(image, archive, p.first, last, p.to);
      kept.emplace_back(p.first * kCluster, std::min(last * kCluster, archive.size()));
    }
    const std::vector<std::string> expected = Surviving(places, kept);
    ASSERT_FALSE(expected.empty());
    DeepRun run = RunDeep(image);
    std::multiset<std::string> back;
    int k = 0;
    for (const DeepEntry& e : run.entries) {
      const auto file = SaveDeep(*run.volume, e, dir_, "out" + std::to_string(k++) + ".zip");
      const ZipCheck check = CheckWithZipfile(file);
      EXPECT_TRUE(check.opens && check.allGood) << file;
      EXPECT_TRUE(UnzipTestPasses(file)) << file;
      back.insert(check.good.begin(), check.good.end());
      // Health counts agree with what the file holds.
      EXPECT_EQ(static_cast<std::size_t>(e.health.verified + e.health.unverified),
                check.good.size());
      if (e.health.lost > 0) {
        EXPECT_FALSE(e.intact);
      }
    }
    EXPECT_EQ(back, std::multiset<std::string>(expected.begin(), expected.end()));
    // Where every byte survives, the archive comes back as it was, byte for byte.
    std::sort(kept.begin(), kept.end());
    std::size_t covered = 0;
    for (const auto& [from, to] : kept) {
      if (from <= covered) covered = std::max(covered, to);
    }
    if (covered == archive.size()) ExpectTheArchiveItself(run, archive);
  }

  // one.zip: one member, r.bin, of `size` random bytes from `seed`, stored or deflated (random
  // bytes deflate into stored blocks).
  core::ByteBuffer OneRandomMember(bool stored, int seed, const std::string& size) {
    EXPECT_EQ(
        Python(dir_, std::string("import os, random, sys, zipfile\nd = sys.argv[1]\n"
                                 "with zipfile.ZipFile(os.path.join(d, 'one.zip'), 'w', ") +
                         (stored ? "zipfile.ZIP_STORED" : "zipfile.ZIP_DEFLATED") +
                         ") as z:\n    z.writestr('r.bin', random.Random(" + std::to_string(seed) +
                         ").randbytes(" + size + "))\n" + kListMembers),
        0);
    return FileBytes(dir_.path() / "one.zip");
  }
  std::vector<MemberPlace> OnePlaces() const { return MemberPlaces(dir_.path() / "one.zip"); }

  TempDir dir_;
};

TEST_F(DeepFragments, MixedArchiveInOrderOutOfOrderAndTheDrill) {
  ASSERT_EQ(Python(dir_, std::string(kMakeMixedArchive) + kListMembers), 0);
  const core::ByteBuffer archive = FileBytes(dir_.path() / "mixed.zip");
  const auto places = MemberPlaces(dir_.path() / "mixed.zip");
  const std::size_t n = ClusterCount(archive);
  ASSERT_GE(n, 20u);
  const std::size_t a = n / 3;
  const std::size_t b = 2 * n / 3 + 1;
  const std::vector<Layout> layouts = {
      {"two in order, gap of 5", {{0, a, 10}, {a, SIZE_MAX, 10 + a + 5}}},
      {"three in order, gaps", {{0, a, 4}, {a, b, 4 + a + 3}, {b, SIZE_MAX, 4 + b + 11}}},
      {"three out of order", {{b, SIZE_MAX, 6}, {0, a, 70}, {a, b, 150}}},
      {"second before first", {{a, SIZE_MAX, 8}, {0, a, 120}}},
      {"drill: head and tail destroyed, three parts shuffled",
       {{a, b, 12}, {b, n - 2, 90}, {2, a, 160}}},
      {"cuts one cluster later", {{0, a + 1, 30}, {b + 1, SIZE_MAX, 90}, {a + 1, b + 1, 140}}},
  };
  for (const Layout& layout : layouts) Expect(archive, places, layout);
}

TEST_F(DeepFragments, StreamedArchivesInFragments) {
  // zipfile writing to a stream that cannot seek: every member carries a data descriptor.
  ASSERT_EQ(Python(dir_, std::string(kUnseekableStream) + R"(
import io, os, random, sys, zipfile
d = sys.argv[1]
rng = random.Random(5)
s = Stream()
with zipfile.ZipFile(s, 'w', compression=zipfile.ZIP_DEFLATED) as z:
    for i in range(10):
        body = rng.randbytes(3000 + 900 * i) if i % 2 else ('line %d\n' % i).encode() * (700 + 300 * i)
        z.writestr('s/m%02d' % i, body)
open(os.path.join(d, 'streamed.zip'), 'wb').write(bytes(s.data))
)" + std::string(kListMembers)),
            0);
  // zip writing to a pipe streams too (fastjar here seeks back and fills in its headers).
  ASSERT_EQ(
      Shell("cd '" + dir_.path().string() +
            "' && mkdir -p j && seq 1 9000 > j/a.txt && head -c 12000 /dev/urandom > j/b.bin"
            " && seq 5 7 60000 > j/c.txt && zip -q - j/a.txt j/b.bin j/c.txt | cat > piped.zip"
            " && python3 -c \"import zipfile;z=zipfile.ZipFile('piped.zip');"
            "assert all(i.flag_bits & 8 for i in z.infolist())\""),
      0);
  ASSERT_EQ(Python(dir_, "import os, sys, zipfile\nd = sys.argv[1]\n" + std::string(kListMembers)),
            0);
  for (const char* name : {"streamed.zip", "piped.zip"}) {
    SCOPED_TRACE(name);
    const core::ByteBuffer archive = FileBytes(dir_.path() / name);
    const auto places = MemberPlaces(dir_.path() / name);
    const std::size_t n = ClusterCount(archive);
    ASSERT_GE(n, 4u);
    const std::size_t a = n / 2;
    Expect(archive, places, {"in order, gap", {{0, a, 10}, {a, SIZE_MAX, 10 + a + 9}}});
    Expect(archive, places, {"out of order", {{a, SIZE_MAX, 10}, {0, a, 100}}});
    Expect(archive, places, {"tail lost", {{0, n - 1, 40}}});
  }
}

TEST_F(DeepFragments, ADescriptorCutInsideItsSignatureIsJoined) {
  // The cut leaves one to four bytes of the descriptor's signature before it: what follows the
  // cut then ends in twelve bytes that read as a descriptor without its signature.
  for (int kept = 1; kept <= 4; ++kept) {
    SCOPED_TRACE(kept);
    ASSERT_EQ(Python(dir_, std::string(kUnseekableStream) + "kept = " + std::to_string(kept) + R"(
import os, random, sys, zipfile
d = sys.argv[1]
rng = random.Random(kept)
s = Stream()
with zipfile.ZipFile(s, 'w', compression=zipfile.ZIP_STORED) as z:
    z.writestr('s/a', rng.randbytes(4096 - 30 - 3 - kept))
    z.writestr('s/b', rng.randbytes(6000))
    z.writestr('s/c', rng.randbytes(9000))
assert bytes(s.data[4096 - kept:4096]) == b'PK\x07\x08'[:kept]
open(os.path.join(d, 'cut.zip'), 'wb').write(bytes(s.data))
)" + std::string(kListMembers)),
              0);
    const core::ByteBuffer archive = FileBytes(dir_.path() / "cut.zip");
    Expect(archive, MemberPlaces(dir_.path() / "cut.zip"),
           {"descriptor cut", {{0, 1, 10}, {1, SIZE_MAX, 16}}});
    Expect(archive, MemberPlaces(dir_.path() / "cut.zip"),
           {"descriptor cut, directory lost", {{0, 1, 10}, {1, 4, 16}}});
  }
}

TEST_F(DeepFragments, StoredMembersJoinedByTheirCrc) {
  ASSERT_EQ(
      Shell("cd '" + dir_.path().string() +
            "' && for i in 1 2 3 4 5; do head -c $((9000 + i * 3001)) /dev/urandom > r$i.bin; done"
            " && zip -q -0 stored.zip r1.bin r2.bin r3.bin r4.bin r5.bin"),
      0);
  ASSERT_EQ(Python(dir_, "import os, sys, zipfile\nd = sys.argv[1]\n" + std::string(kListMembers)),
            0);
  const core::ByteBuffer archive = FileBytes(dir_.path() / "stored.zip");
  const auto places = MemberPlaces(dir_.path() / "stored.zip");
  const std::size_t n = ClusterCount(archive);
  const std::size_t a = n / 3;
  const std::size_t b = 2 * n / 3;
  Expect(archive, places,
         {"stored, three out of order", {{b, SIZE_MAX, 20}, {a, b, 60}, {0, a, 110}}});
  Expect(archive, places, {"stored, head and tail lost", {{1, a, 20}, {a, n - 1, 60}}});
  // A cluster wholly inside the third member's data laid between the first fragment and the
  // last: the member is joined through it by its CRC-32 alone.
  const std::size_t middle = places[2].start / kCluster + 2;
  ASSERT_LT((middle + 1) * kCluster, places[2].end);
  Expect(archive, places,
         {"stored, a middle fragment of its own",
          {{0, middle, 10}, {middle, middle + 1, 60}, {middle + 1, SIZE_MAX, 100}}});
}

// decoy.bin: other bytes of the length and CRC-32 of middle.bin. Their difference has a CRC-32
// (without the initial and final inversions) of zero: a byte set at its start, its last four
// bytes solved for.
constexpr const char* kSameCrcOtherBytes = R"(
import os, sys, zlib
d = sys.argv[1]
m = open(os.path.join(d, 'middle.bin'), 'rb').read()
n = len(m)
def linear(b):
    return zlib.crc32(b) ^ zlib.crc32(bytes(len(b)))
def diff(first, tail):
    e = bytearray(n)
    e[0] = first
    e[n - 4:] = tail.to_bytes(4, 'little')
    return bytes(e)
target = linear(diff(0x5A, 0))
rows = [(linear(diff(0, 1 << i)), 1 << i) for i in range(32)]
basis = {}
for v, w in rows:
    for bit in sorted(basis, reverse=True):
        if v >> bit & 1:
            v ^= basis[bit][0]; w ^= basis[bit][1]
    if v:
        basis[v.bit_length() - 1] = (v, w)
v, w = target, 0
for bit in sorted(basis, reverse=True):
    if v >> bit & 1:
        v ^= basis[bit][0]; w ^= basis[bit][1]
assert v == 0
e = diff(0x5A, w)
decoy = bytes(a ^ b for a, b in zip(m, e))
assert decoy != m and zlib.crc32(decoy) == zlib.crc32(m)
open(os.path.join(d, 'decoy.bin'), 'wb').write(decoy)
)";

// A stored member joined by its CRC-32 alone, where the layout taken may not be the member's:
// the member is joined, told as ambiguous, and the archive is not claimed to be the original's
// bytes.
//  - A middle fragment of one cluster, and between the first piece and the last another cluster
//    of other bytes with the same CRC-32: the two layouts match alike, and the nearer is taken.
//  - A member of 1 MiB through a middle fragment, its pieces spread over nearly 4 MiB: some 22
//    million layouts fit, and a wrong one would match by chance at odds of about 1 in 190. Had
//    the member lain in four fragments, such a one would be all the search finds.
TEST_F(DeepFragments, AStoredMemberJoinedByItsCrcWhereAnotherLayoutMayMatchIsToldAsAmbiguous) {
  struct Case {
    const char* what;
    core::ByteBuffer image;
  };
  std::vector<Case> cases;
  {
    const core::ByteBuffer archive = OneRandomMember(true, 9, "40000");
    ASSERT_GT(ClusterCount(archive), 5u);
    const core::ByteBuffer middle(archive.begin() + 3 * kCluster, archive.begin() + 4 * kCluster);
    {
      std::ofstream(dir_.path() / "middle.bin", std::ios::binary)
          .write(reinterpret_cast<const char*>(middle.data()), kCluster);
    }
    ASSERT_EQ(Python(dir_, kSameCrcOtherBytes), 0);
    const core::ByteBuffer decoy = FileBytes(dir_.path() / "decoy.bin");
    core::ByteBuffer image = FillerVolume(256, 61);
    PutClusters(image, archive, 0, 3, 10);
    PutClusters(image, decoy, 0, 1, 40);
    PutClusters(image, archive, 3, 4, 60);
    PutClusters(image, archive, 4, ClusterCount(archive), 100);
    cases.push_back({"a cluster of other bytes with the same CRC-32", std::move(image)});
  }
  {
    const core::ByteBuffer archive = OneRandomMember(true, 4, "1 << 20");
    core::ByteBuffer image = FillerVolume(1000, 63);
    PutClusters(image, archive, 0, 100, 10);
    PutClusters(image, archive, 100, 101, 600);
    PutClusters(image, archive, 101, ClusterCount(archive), 800);
    cases.push_back({"22 million layouts", std::move(image)});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DeepRun run = RunDeep(std::move(c.image));
    ASSERT_EQ(run.entries.size(), 1u);
    const DeepEntry& e = run.entries[0];
    EXPECT_EQ(e.health.verified, 1);
    EXPECT_EQ(e.health.ambiguous, 1);
    EXPECT_FALSE(e.exact);
    const auto file = SaveDeep(*run.volume, e, dir_, "ambiguous.zip");
    EXPECT_TRUE(CheckWithZipfile(file).allGood);
  }
}

// A stored member in four fragments, laid on in order: where the gaps between them are a few
// clusters, the layouts its CRC-32 must tell apart are few, and it is joined by it. Where they
// are 40 clusters each, millions of layouts fit, one of which matches by chance at odds of
// about 1 in 500: the member is not taken, the right layout among them or not.
TEST_F(DeepFragments, AStoredMemberThroughTwoMiddleFragmentsIsTakenOnlyWhereItsCrcCanTell) {
  ASSERT_EQ(Python(dir_, R"(
import os, random, sys, zipfile
d = sys.argv[1]
rng = random.Random(31)
for name, size in (('small', 40000), ('large', 80000)):
    with zipfile.ZipFile(os.path.join(d, name + '.zip'), 'w', zipfile.ZIP_STORED) as z:
        z.writestr('r.bin', rng.randbytes(size))
)" + std::string(kListMembers)),
            0);
  const core::ByteBuffer small = FileBytes(dir_.path() / "small.zip");
  Expect(small, MemberPlaces(dir_.path() / "small.zip"),
         {"gaps of a cluster or two", {{0, 3, 10}, {3, 5, 14}, {5, 7, 17}, {7, SIZE_MAX, 21}}});
  const core::ByteBuffer large = FileBytes(dir_.path() / "large.zip");
  core::ByteBuffer image = FillerVolume(256, 37);
  PutClusters(image, large, 0, 6, 5);
  PutClusters(image, large, 6, 12, 51);
  PutClusters(image, large, 12, 17, 97);
  PutClusters(image, large, 17, ClusterCount(large), 142);
  const DeepRun run = RunDeep(image);
  EXPECT_TRUE(std::none_of(run.entries.begin(), run.entries.end(),
                           [](const DeepEntry& e) { return !SavedNames(e).empty(); }));
}

// Two members of random bytes, which deflate to stored blocks of about 16 KiB.
constexpr const char* kMakeRandomPair = R"(
import os, random, sys, zipfile
d = sys.argv[1]
rng = random.Random(12)
with zipfile.ZipFile(os.path.join(d, 'pair.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a.bin', rng.randbytes(40000))
    z.writestr('b.bin', rng.randbytes(40000))
)";

// The second member's middle fragment, one cluster, lies wholly inside its first stored block:
// the header that ends the block is in the last fragment, not where the middle one would hold it.
// Read on past the first piece, that block also runs over whatever follows it, so the first
// piece seems to end anywhere in a block's length: a middle fragment just after it, inside that
// stretch, is sought there too, after the cuts before it.
TEST_F(DeepFragments, StoredBlocksThroughAMiddleFragmentShorterThanTheirBlock) {
  ASSERT_EQ(Python(dir_, std::string(kMakeRandomPair) + kListMembers), 0);
  const core::ByteBuffer archive = FileBytes(dir_.path() / "pair.zip");
  const auto places = MemberPlaces(dir_.path() / "pair.zip");
  ASSERT_EQ(places.size(), 2u);
  const std::size_t b = places[1].start / kCluster;
  ASSERT_GT(places[1].start + 16384, (b + 3) * kCluster);
  ASSERT_LT(b + 3, ClusterCount(archive));
  Expect(archive, places,
         {"a middle fragment inside a stored block",
          {{0, b + 2, 20}, {b + 2, b + 3, 100}, {b + 3, SIZE_MAX, 170}}});
  Expect(archive, places,
         {"a middle fragment a cluster after the first piece, inside its stored block",
          {{0, b + 1, 20}, {b + 1, b + 2, 20 + b + 2}, {b + 2, SIZE_MAX, 170}}});
}

// A member of random bytes whose first piece ends a few hundred bytes into its first stored
// block, and whose middle fragment, one cluster, lies inside that block: read on, the first
// piece seems to end anywhere in the block, and the header after it lies in the last piece
// wherever the middle one is put, so no place is told apart by a header. Each is judged by the
// sums of the last piece instead of inflating it, and the member is joined within a bound that
// trying each in full would spend long before.
TEST_F(DeepFragments, AMiddleFragmentInsideAStoredBlockIsJudgedByTheLastPiecesSums) {
  const core::ByteBuffer archive = OneRandomMember(false, 5, "90000");
  ASSERT_EQ(OnePlaces().size(), 1u);
  core::ByteBuffer image = FillerVolume(256, 57);
  PutClusters(image, archive, 0, 1, 30);
  PutClusters(image, archive, 1, 2, 140);
  PutClusters(image, archive, 2, ClusterCount(archive), 200);
  carve::DeepOptions options;
  options.middlePlacesInAll = 2048;
  ExpectTheArchiveItself(RunDeep(image, {}, options), archive);
}

// A member of random bytes, stored blocks, through two and three middle fragments of a few
// blocks each, laid on in order with gaps as a driver fills the holes of a full volume, and out
// of order. Each middle piece holds a block header where the stream says, so the next one is
// sought from its end; where each piece ends inside its last block only the member's CRC-32
// tells, from the sums of every way through.
TEST_F(DeepFragments, StoredBlocksThroughSeveralMiddleFragments) {
  const core::ByteBuffer archive = OneRandomMember(false, 8, "9 * 16384 + 12000");
  const auto places = OnePlaces();
  ASSERT_EQ(ClusterCount(archive), 39u);
  Expect(archive, places,
         {"two middle fragments, in order",
          {{0, 3, 10}, {3, 9, 30}, {9, 16, 60}, {16, SIZE_MAX, 100}}});
  Expect(archive, places,
         {"three middle fragments, in order",
          {{0, 2, 5}, {2, 8, 20}, {8, 15, 40}, {15, 22, 70}, {22, SIZE_MAX, 110}}});
  Expect(archive, places,
         {"two middle fragments, the second before the first",
          {{0, 5, 20}, {5, 11, 120}, {11, 17, 60}, {17, SIZE_MAX, 160}}});
  // The last fragment inside the last block, whose header the middle one before holds.
  Expect(archive, places,
         {"the last fragment inside the last block",
          {{0, 4, 10}, {4, 12, 40}, {12, 37, 80}, {37, SIZE_MAX, 150}}});
}

// Two members through middle fragments of their own, the bound enough for one search: the first
// lies in four fragments and cannot be joined this way; the second, whose data end near where
// they begin, is searched first and joined.
TEST_F(DeepFragments, TheFirstPieceOfAMemberThroughAMiddleFragmentEndsWhereItsDataDo) {
  // One deflated member of text in three fragments, where where inflate fails does not tell
  // where the first piece ends.
  struct Case {
    const char* what;
    const char* body;  // Python: the member's bytes, with `text(n)` n words of text
    int level;
    std::vector<Piece> pieces;
    std::pair<std::size_t, std::size_t> zeroed;  // volume clusters
  };
  const std::vector<Case> cases = {
      // Huffman codes decode zeros without an error: inflate goes on past the cut through the
      // free clusters and fails only inside the middle fragment.
      {"free clusters of zeros after the first piece",
       "text(90000)",
       6,
       {{0, 8, 10}, {8, 14, 40}, {14, SIZE_MAX, 60}},
       {18, 40}},
      // A long run of zeros deflated fast: clusters of the member's own data that look like
      // plain bytes, some way before the cut.
      {"the member's own plain-looking clusters before the cut",
       "text(30000) + bytes(3000000) + text(30000)",
       1,
       {{0, 34, 10}, {34, 40, 50}, {40, SIZE_MAX, 60}},
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Python(dir_, std::string(R"(
import os, random, sys, zipfile
d = sys.argv[1]
rng = random.Random(3)
words = ['sector', 'cluster', 'archive', 'member', 'carve', 'volume', 'record', 'stream']
def text(n):
    return ' '.join(rng.choice(words) + str(rng.randrange(1000)) for _ in range(n)).encode()
with zipfile.ZipFile(os.path.join(d, 'one.zip'), 'w', zipfile.ZIP_DEFLATED, compresslevel=)") +
                               std::to_string(c.level) + ") as z:\n    z.writestr('w.txt', " +
                               c.body + ")\n" + kListMembers),
              0);
    const core::ByteBuffer archive = FileBytes(dir_.path() / "one.zip");
    ASSERT_GT(ClusterCount(archive), c.pieces.back().first + 4);
    core::ByteBuffer image = FillerVolume(256, 9);
    for (const Piece& p : c.pieces)
      PutClusters(image, archive, p.first, std::min(p.last, ClusterCount(archive)), p.to);
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(c.zeroed.first * kCluster),
              image.begin() + static_cast<std::ptrdiff_t>(c.zeroed.second * kCluster), 0);
    ExpectTheArchiveItself(RunDeep(image), archive);
  }
}

TEST_F(DeepFragments, TheNearerMiddleFragmentIsSoughtFirst) {
  ASSERT_EQ(Python(dir_, std::string(kMakeRandomPair) + kListMembers), 0);
  const core::ByteBuffer archive = FileBytes(dir_.path() / "pair.zip");
  const auto places = MemberPlaces(dir_.path() / "pair.zip");
  ASSERT_EQ(places.size(), 2u);
  const std::size_t a = places[0].start / kCluster;
  const std::size_t b = places[1].start / kCluster;
  ASSERT_LT(a + 4, b);
  core::ByteBuffer image = FillerVolume(256, 43);
  PutClusters(image, archive, 0, a + 2, 10);
  PutClusters(image, archive, a + 2, a + 3, 130);
  PutClusters(image, archive, a + 3, a + 4, 140);
  PutClusters(image, archive, a + 4, b + 2, 200);
  PutClusters(image, archive, b + 2, b + 3, 215);
  PutClusters(image, archive, b + 3, ClusterCount(archive), 220);
  carve::DeepOptions options;
  options.middlePlacesInAll = 2048;
  DeepRun run = RunDeep(image, {}, options);
  ASSERT_EQ(run.entries.size(), 1u);
  EXPECT_EQ(SavedNames(run.entries[0]), std::vector<std::string>{"b.bin"});
  EXPECT_EQ(run.entries[0].health.lost, 1);
}

// Ten archives cut in two at cluster boundaries and one whose second piece lies a sector off
// the clusters: the fragments of nine in ten agree on 4 KiB clusters, so a member whose middle
// fragment lies far off is sought on that grid, not on the odd one's sectors, and is joined
// within its share, which the sectors' eight times the places and cuts would spend first.
TEST_F(DeepFragments, TheClusterSizeIsWhatMostArchivesAgreeOn) {
  ASSERT_EQ(Python(dir_, std::string(kMakeRandomPair) + R"(
for i in range(11):
    with zipfile.ZipFile(os.path.join(d, 's%d.zip' % i), 'w', zipfile.ZIP_STORED) as z:
        z.writestr('x%d.bin' % i, rng.randbytes(9000))
)" + std::string(kListMembers)),
            0);
  const core::ByteBuffer pair = FileBytes(dir_.path() / "pair.zip");
  const auto places = MemberPlaces(dir_.path() / "pair.zip");
  ASSERT_EQ(places.size(), 2u);
  const std::size_t b = places[1].start / kCluster;
  core::ByteBuffer image = FillerVolume(256, 61);
  PutClusters(image, pair, 0, b + 2, 10);
  PutClusters(image, pair, b + 2, b + 3, 200);
  PutClusters(image, pair, b + 3, ClusterCount(pair), 60);
  for (std::size_t i = 0; i < 11; ++i) {
    const core::ByteBuffer small = FileBytes(dir_.path() / ("s" + std::to_string(i) + ".zip"));
    ASSERT_EQ(ClusterCount(small), 3u);
    const std::size_t at = 90 + 5 * i;
    PutClusters(image, small, 0, 1, at);
    // The last one's second piece a sector off the clusters.
    const std::size_t rest = (at + 2) * kCluster + (i == 10 ? 512 : 0);
    std::copy(small.begin() + static_cast<std::ptrdiff_t>(kCluster), small.end(),
              image.begin() + static_cast<std::ptrdiff_t>(rest));
  }
  DeepRun run = RunDeep(image);
  std::multiset<std::string> names;
  for (const DeepEntry& e : run.entries)
    for (const std::string& n : SavedNames(e)) names.insert(n);
  EXPECT_EQ(names.count("b.bin"), 1u);
  EXPECT_EQ(names.size(), 13u);
}

TEST_F(DeepFragments, CutInsideALocalHeader) {
  ASSERT_EQ(Python(dir_, std::string(kMakeMixedArchive) + kListMembers), 0);
  const core::ByteBuffer archive = FileBytes(dir_.path() / "mixed.zip");
  const auto places = MemberPlaces(dir_.path() / "mixed.zip");
  const MemberPlace& split = places[6];
  // Bytes of the seventh member's header before the cut: part of the signature, part of the
  // fixed fields, part of the name.
  for (const std::size_t kept : {2u, 17u, 33u}) {
    for (const bool tailLost : {false, true}) {
      SCOPED_TRACE(std::to_string(kept) + (tailLost ? " bytes, tail lost" : " bytes"));
      // The archive starts where that header's cut falls on a cluster boundary.
      const std::size_t pad = (kCluster - (split.start + kept) % kCluster) % kCluster;
      const std::size_t cut = split.start + kept;
      core::ByteBuffer image = FillerVolume(256, 29);
      std::copy_n(archive.begin(), cut,
                  image.begin() + static_cast<std::ptrdiff_t>(8 * kCluster + pad));
      const std::size_t restEnd = tailLost ? places.back().end : archive.size();
      std::copy(archive.begin() + static_cast<std::ptrdiff_t>(cut),
                archive.begin() + static_cast<std::ptrdiff_t>(restEnd),
                image.begin() + static_cast<std::ptrdiff_t>(120 * kCluster));
      DeepRun run = RunDeep(image);
      ASSERT_EQ(run.entries.size(), 1u);
      const auto file = SaveDeep(*run.volume, run.entries[0], dir_, "split.zip");
      const ZipCheck check = CheckWithZipfile(file);
      EXPECT_TRUE(check.opens && check.allGood);
      EXPECT_TRUE(UnzipTestPasses(file));
      std::vector<std::string> names;
      for (const MemberPlace& p : places) names.push_back(p.name);
      EXPECT_EQ(check.good, names);
    }
  }
}

TEST_F(DeepFragments, AHeaderCutAfterABrokenMemberIsPlacedByItsOwnFields) {
  // The first member's data run over a cut into a fragment of one cluster, which ends inside
  // the second member's header: nothing whole in that fragment tells where it lies, and the
  // first member's data end where the second member's header begins.
  ASSERT_EQ(Python(dir_, R"(
import os, random, sys, zipfile
d = sys.argv[1]
rng = random.Random(8)
with zipfile.ZipFile(os.path.join(d, 'cut.zip'), 'w') as z:
    z.writestr('a/aaaa', rng.randbytes(2 * 4096 - 40 - 36), compress_type=zipfile.ZIP_STORED)
    z.writestr('b/' + 'x' * 40 + '.bin', rng.randbytes(6000), compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('c.txt', b'carve\n' * 3000, compress_type=zipfile.ZIP_DEFLATED)
with zipfile.ZipFile(os.path.join(d, 'cut.zip')) as z:
    assert z.infolist()[1].header_offset == 2 * 4096 - 40
)" + std::string(kListMembers)),
            0);
  const core::ByteBuffer archive = FileBytes(dir_.path() / "cut.zip");
  core::ByteBuffer image = FillerVolume(256, 31);
  PutClusters(image, archive, 0, 1, 10);
  PutClusters(image, archive, 1, 2, 40);
  PutClusters(image, archive, 2, ClusterCount(archive), 20);
  // Zeros after the cut put a zero byte in the name read on there, so the index holds no header
  // at that place (random bytes often do the same).
  std::fill_n(image.begin() + 41 * kCluster, kCluster, 0);
  ExpectTheArchiveItself(RunDeep(image), archive);
}

// A central directory cut inside one of its headers, the cut on a cluster boundary: the two
// pieces make one directory again whatever part of the header the head keeps, down to fewer
// bytes than its signature (then nothing of it is found in the head at all).
TEST_F(DeepFragments, CutInsideACentralHeader) {
  ASSERT_EQ(Python(dir_, std::string(kMakeMixedArchive) + kListMembers), 0);
  const core::ByteBuffer archive = FileBytes(dir_.path() / "mixed.zip");
  const std::uint8_t kCentral[] = {'P', 'K', 1, 2};
  auto header = archive.begin();
  for (int k = 0; k < 5; ++k) {  // the fifth central header
    header = std::search(k == 0 ? header : header + 1, archive.end(), kCentral, kCentral + 4);
    ASSERT_NE(header, archive.end());
  }
  const auto start = static_cast<std::size_t>(header - archive.begin());
  for (const std::size_t kept : {1u, 3u, 4u, 29u}) {
    SCOPED_TRACE(std::to_string(kept) + " bytes of the header before the cut");
    const std::size_t cut = start + kept;
    const std::size_t pad = (kCluster - cut % kCluster) % kCluster;
    core::ByteBuffer image = FillerVolume(256, 31);
    std::copy_n(archive.begin(), cut,
                image.begin() + static_cast<std::ptrdiff_t>(8 * kCluster + pad));
    std::copy(archive.begin() + static_cast<std::ptrdiff_t>(cut), archive.end(),
              image.begin() + static_cast<std::ptrdiff_t>(150 * kCluster));
    ExpectTheArchiveItself(RunDeep(image), archive);
  }
}

TEST_F(DeepFragments, AMemberThroughAFragmentOfItsOwnAndADirectoryInTwo) {
  // A member of text that deflates to several clusters, and enough small ones that the
  // directory runs over a cluster boundary.
  ASSERT_EQ(Python(dir_, R"(
import os, random, sys, zipfile
d = sys.argv[1]
rng = random.Random(3)
words = ['carve', 'sector', 'cluster', 'stream', 'header', 'fragment', 'deflate', 'archive']
big = ' '.join(rng.choice(words) + str(rng.randrange(1000)) for _ in range(12000)).encode()
with zipfile.ZipFile(os.path.join(d, 'long.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('first.txt', 'first ' * 300)
    z.writestr('big.txt', big)
    for i in range(150):
        z.writestr('small/entry-%03d.txt' % i, 'line %d\n' % i * (i % 7 + 1))
)" + std::string(kListMembers)),
            0);
  const core::ByteBuffer archive = FileBytes(dir_.path() / "long.zip");
  const auto places = MemberPlaces(dir_.path() / "long.zip");
  ASSERT_EQ(places[1].name, "big.txt");
  const std::size_t n = ClusterCount(archive);
  // A cluster wholly inside big.txt's data, and the one where the directory's headers begin.
  const std::size_t middle = places[1].start / kCluster + 2;
  ASSERT_LT((middle + 1) * kCluster, places[1].end);
  const std::string central("PK\x01\x02", 4);
  const auto directory = static_cast<std::size_t>(
      std::search(archive.begin(), archive.end(), central.begin(), central.end()) -
      archive.begin());
  const std::size_t cut = directory / kCluster + 1;  // inside the directory
  ASSERT_LT(cut * kCluster, archive.size() - 22);
  ASSERT_LT(middle + 1, cut);
  Expect(archive, places,
         {"a member's middle cluster elsewhere",
          {{0, middle, 10}, {middle, middle + 1, 200}, {middle + 1, SIZE_MAX, 10 + middle + 7}}});
  Expect(archive, places,
         {"the directory in two, out of order", {{cut, SIZE_MAX, 12}, {0, cut, 60}}});
  Expect(archive, places,
         {"both",
          {{middle + 1, cut, 30}, {cut, n, 100}, {0, middle, 140}, {middle, middle + 1, 220}}});
}

// A member's middle fragment lies beyond some 50 clusters that cannot be its: clusters of plain
// text, or another archive whose members check out. Those are passed over at a look, so a bound
// that would run out trying each of them in turn is enough to reach the right one.
TEST_F(DeepFragments, AMiddleFragmentIsNotSoughtInTextOrInAnotherArchive) {
  ASSERT_EQ(Python(dir_, R"(
import os, random, sys, zipfile
d = sys.argv[1]
rng = random.Random(5)
words = ['carve', 'sector', 'cluster', 'stream', 'header', 'fragment', 'deflate', 'archive']
big = ' '.join(rng.choice(words) + str(rng.randrange(100000)) for _ in range(30000)).encode()
with zipfile.ZipFile(os.path.join(d, 'long.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('big.txt', big)
with zipfile.ZipFile(os.path.join(d, 'other.zip'), 'w', zipfile.ZIP_STORED) as z:
    for i in range(4):
        z.writestr('noise%d.bin' % i, rng.randbytes(50 * 1024))
)" + std::string(kListMembers)),
            0);
  const core::ByteBuffer archive = FileBytes(dir_.path() / "long.zip");
  const core::ByteBuffer other = FileBytes(dir_.path() / "other.zip");
  const auto places = MemberPlaces(dir_.path() / "long.zip");
  const std::size_t n = ClusterCount(archive);
  // The third cluster from the archive's end lies wholly inside big.txt's data.
  const std::size_t middle = n - 3;
  ASSERT_LT((middle + 1) * kCluster, places[0].end);
  // First piece at 10, the last one as many clusters after it as the other archive takes, the
  // middle cluster right after that.
  const std::size_t between = ClusterCount(other);
  ASSERT_GE(between, 48u);
  const std::size_t last = 10 + middle + between;
  const std::size_t there = last + 2;
  struct Case {
    const char* what;
    bool text;
  };
  for (const Case& c : {Case{"text between", true}, Case{"another archive between", false}}) {
    SCOPED_TRACE(c.what);
    core::ByteBuffer image(256 * kCluster);
    static const char kText[] = "plain words of a text file that lies between the pieces\n";
    for (std::size_t i = 0; i < image.size(); ++i)
      image[i] = static_cast<std::uint8_t>(kText[i % (sizeof kText - 1)]);
    if (!c.text) PutClusters(image, other, 0, between, 10 + middle);
    PutClusters(image, archive, 0, middle, 10);
    PutClusters(image, archive, middle + 1, n, last);
    PutClusters(image, archive, middle, middle + 1, there);
    carve::DeepOptions options;
    options.middlePlacesInAll = 24;
    const DeepRun run = RunDeep(image, {}, options);
    const auto found = std::find_if(run.entries.begin(), run.entries.end(), [](const DeepEntry& e) {
      return e.FirstByte() == 10 * kCluster;
    });
    ASSERT_NE(found, run.entries.end());
    EXPECT_TRUE(found->exact);
    EXPECT_EQ(found->health.lost, 0);
  }
}

// A directory of many small entries over several clusters, each cluster laid elsewhere: the
// pieces between head and tail begin with the rest of one cut header and end in the next.
TEST_F(DeepFragments, ADirectoryInThreeOrMorePieces) {
  ASSERT_EQ(Python(dir_, R"(
import os, sys, zipfile
d = sys.argv[1]
with zipfile.ZipFile(os.path.join(d, 'many.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(260):
        z.writestr('entries/of/a/long/path/entry-%03d.txt' % i, 'line %d\n' % i * (i % 5 + 1))
)" + std::string(kListMembers)),
            0);
  const core::ByteBuffer archive = FileBytes(dir_.path() / "many.zip");
  const auto places = MemberPlaces(dir_.path() / "many.zip");
  const std::size_t n = ClusterCount(archive);
  // The first cut with whole headers before it; then clusters of headers alone.
  const std::size_t first = (places.back().end + 400) / kCluster + 1;
  ASSERT_LE(first + 3, n);
  Expect(archive, places,
         {"three pieces, out of order",
          {{0, first, 10}, {first, first + 1, 90}, {first + 1, SIZE_MAX, 50}}});
  Expect(archive, places,
         {"four pieces, the tail first",
          {{first + 2, SIZE_MAX, 20},
           {0, first, 40},
           {first, first + 1, 120},
           {first + 1, first + 2, 70}}});
}

TEST_F(DeepFragments, AContinuationThatAlmostFitsIsNotTaken) {
  ASSERT_EQ(Python(dir_, std::string(kMakeMixedArchive) + kListMembers), 0);
  core::ByteBuffer archive = FileBytes(dir_.path() / "mixed.zip");
  const auto places = MemberPlaces(dir_.path() / "mixed.zip");
  const std::size_t a = ClusterCount(archive) / 2;
  // The member the cut falls in.
  const auto cut = std::find_if(places.begin(), places.end(), [&](const MemberPlace& p) {
    return p.start < a * kCluster && a * kCluster < p.end;
  });
  ASSERT_NE(cut, places.end());
  ASSERT_GT(cut->end, a * kCluster + 10);
  // One byte of the continuation changed.
  archive[a * kCluster + 5] ^= 0x01;
  core::ByteBuffer image = FillerVolume(256, 23);
  PutClusters(image, archive, a, ClusterCount(archive), 10);
  PutClusters(image, archive, 0, a, 150);
  DeepRun run = RunDeep(image);
  std::multiset<std::string> back;
  int lost = 0;
  for (const DeepEntry& e : run.entries) {
    EXPECT_FALSE(e.intact);
    lost += e.health.lost;
    const auto file = SaveDeep(*run.volume, e, dir_, "almost.zip");
    const ZipCheck check = CheckWithZipfile(file);
    EXPECT_TRUE(check.allGood);
    back.insert(check.good.begin(), check.good.end());
  }
  EXPECT_EQ(back.count(cut->name), 0u);
  EXPECT_EQ(back.size(), places.size() - 1);
  EXPECT_GE(lost, 1);
}

// A stray central header in the bytes before an archive (another file's data) whose lengths
// reach over the archive's whole directory: the directory's headers are not inside a header,
// and the archive comes back as it is.
TEST_F(DeepFragments, AStrayCentralHeaderReachingOverADirectoryDoesNotHideIt) {
  ASSERT_EQ(Python(dir_, R"(
import os, sys, zipfile
d = sys.argv[1]
with zipfile.ZipFile(os.path.join(d, 'small.zip'), 'w', compression=zipfile.ZIP_DEFLATED) as z:
    for i in range(5):
        z.writestr('notes/n%d.txt' % i, ('note %d ' % i) * 60)
)"),
            0);
  const core::ByteBuffer archive = FileBytes(dir_.path() / "small.zip");
  ASSERT_LT(archive.size(), 6000u);
  const std::uint8_t kCentral[] = {'P', 'K', 1, 2};
  const auto first = std::search(archive.begin(), archive.end(), kCentral, kCentral + 4);
  ASSERT_NE(first, archive.end());
  // Its name and no more; an extra field's length that reaches past the archive's end.
  core::ByteBuffer stray(first, first + 46 + (first[28] | (first[29] << 8)));
  stray[30] = 8000 & 0xff;
  stray[31] = 8000 >> 8;
  core::ByteBuffer image = FillerVolume(64, 9);
  const std::size_t at = 20 * kCluster;
  std::copy(stray.begin(), stray.end(), image.begin() + static_cast<std::ptrdiff_t>(at - 200));
  std::copy(archive.begin(), archive.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  DeepRun run = RunDeep(image);
  ASSERT_EQ(run.entries.size(), 1u);
  EXPECT_TRUE(run.entries[0].exact);
  EXPECT_EQ(run.entries[0].FirstByte(), at);
  carve::BufferSink sink;
  ASSERT_TRUE(carve::WriteDeepArchive(*run.volume, run.entries[0], sink).ok);
  EXPECT_EQ(sink.bytes, archive);
}

// Two archives of one build begin with the same members (names, time stamps, contents). The
// second lost those first members to an overwrite and ranks first, having more entries where
// its directory says; the first lies in two fragments. The second's lost members are not taken
// from the first's fragment: there the run of identical members runs on into the first's own.
// Streamed, as a jar's are, the headers of the manifests that differ are alike too (a streamed
// header carries no CRC-32 and no sizes): only the descriptors tell the members apart.
TEST_F(DeepFragments, IdenticalFirstMembersOfAnotherArchiveAreNotTaken) {
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "sums in the headers");
    ASSERT_EQ(Python(dir_, std::string(kUnseekableStream) +
                               "streamed = " + (streamed ? "True" : "False") + R"(
import os, random, sys, zipfile
d = sys.argv[1]
rng = random.Random(5)
shared = [('META-INF/', b''), ('META-INF/MANIFEST.MF', b'Manifest-Version: 1.0\r\n\r\n'),
          ('META-INF/LICENSE', b'licence text ' * 40), ('META-INF/NOTICE', b'notice ' * 30)]
def write(name, own):
    s = Stream() if streamed else open(os.path.join(d, name), 'wb')
    with zipfile.ZipFile(s, 'w') as z:
        for n, data in shared:
            if streamed and n.endswith('MANIFEST.MF'):
                data += b'X-Digest: ' + rng.randbytes(40 if own == 'a' else 90).hex().encode()
            z.writestr(zipfile.ZipInfo(n, date_time=(2020, 1, 2, 3, 4, 6)), data,
                       compress_type=zipfile.ZIP_DEFLATED)
        for i in range(6):
            z.writestr(zipfile.ZipInfo('%s/c%d.bin' % (own, i), date_time=(2020, 1, 2, 3, 4, 6)),
                       rng.randbytes(3000 + 500 * i))
    if streamed:
        open(os.path.join(d, name), 'wb').write(bytes(s.data))
    else:
        s.close()
write('a.zip', 'a')
write('b.zip', 'b')
)"),
              0);
    const core::ByteBuffer a = FileBytes(dir_.path() / "a.zip");
    const core::ByteBuffer b = FileBytes(dir_.path() / "b.zip");
    core::ByteBuffer image = FillerVolume(256, 31);
    const std::size_t cut = 3;  // clusters of `a` in its first fragment
    PutClusters(image, a, 0, cut, 10);
    PutClusters(image, a, cut, ClusterCount(a), 60);
    PutClusters(image, b, 1, ClusterCount(b), 121);  // its first cluster overwritten
    DeepRun run = RunDeep(image);
    const carve::ByteRange firstFragment{10 * kCluster, (10 + cut) * kCluster};
    ExpectOnlyItsOwn(run, a, firstFragment);
  }
}

// The same with the shared members in the middle: two directory entries of one build, alike
// in every field. The second archive's copies were overwritten; the first's, in its first
// fragment, are followed by a header that reaches over its sector's end, so that it could be
// one a fragment's edge cut. Its fixed fields lie inside the sector and are not the fields of
// the second archive's next member: the pair is the first archive's.
TEST_F(DeepFragments, IdenticalDirectoryEntriesOfAnotherArchiveAreNotTaken) {
  ASSERT_EQ(Python(dir_, R"(
import os, random, sys, zipfile
d = sys.argv[1]
rng = random.Random(8)
when = (2021, 5, 6, 7, 8, 10)
def write(name, own, before, after, pad):
    with zipfile.ZipFile(os.path.join(d, name), 'w') as z:
        for i in range(before + after):
            if i == before:
                for n in ('org/', 'org/x/'):
                    z.writestr(zipfile.ZipInfo(n, date_time=when), b'')
            size = 1800 + 300 * i + (pad if i == before - 1 else 0)
            z.writestr(zipfile.ZipInfo('%s/c%d.bin' % (own, i), date_time=when), rng.randbytes(size))
# The first archive's header after the pair starts 478 bytes into a sector: its 30 fixed bytes
# lie in the sector, its name does not.
write('a.zip', 'a', 4, 4, 0)
with zipfile.ZipFile(os.path.join(d, 'a.zip')) as z:
    after = z.getinfo('a/c4.bin').header_offset
write('a.zip', 'a', 4, 4, (478 - after) % 512)
write('b.zip', 'b', 6, 4, 0)
)" + std::string(kListMembers)),
            0);
  const core::ByteBuffer a = FileBytes(dir_.path() / "a.zip");
  const core::ByteBuffer b = FileBytes(dir_.path() / "b.zip");
  auto place = [](const std::vector<MemberPlace>& places, const std::string& name) {
    return *std::find_if(places.begin(), places.end(),
                         [&](const MemberPlace& p) { return p.name == name; });
  };
  const auto inA = MemberPlaces(dir_.path() / "a.zip");
  const auto inB = MemberPlaces(dir_.path() / "b.zip");
  ASSERT_EQ(place(inA, "a/c4.bin").start % 512, 478u);
  // `a` in two fragments, the pair and the header after it in the first.
  const std::size_t cut = place(inA, "a/c5.bin").start / kCluster + 1;
  ASSERT_LT(cut, ClusterCount(a));
  // `b` whole but for the cluster that holds its pair.
  const std::size_t lost = place(inB, "org/").start / kCluster;
  ASSERT_EQ(place(inB, "org/x/").end / kCluster, lost);
  ASSERT_LT((lost + 1) * kCluster, b.size() - 22);
  core::ByteBuffer image = FillerVolume(256, 37);
  PutClusters(image, a, 0, cut, 10);
  PutClusters(image, a, cut, ClusterCount(a), 60);
  PutClusters(image, b, 0, lost, 121);
  PutClusters(image, b, lost + 1, ClusterCount(b), 121 + lost + 1);
  DeepRun run = RunDeep(image);
  const carve::ByteRange firstFragment{10 * kCluster, (10 + cut) * kCluster};
  ExpectOnlyItsOwn(run, a, firstFragment);
}

}  // namespace
}  // namespace rozodo::testing
