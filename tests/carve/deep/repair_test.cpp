// The deep pass on archives damaged in one place: whole archives the listing rules reject,
// a lost tail, a lost head, a directory whose offsets are off, members that cannot be checked.
// Every saved file must open in zipfile and pass unzip -t.
#include <gtest/gtest.h>

#include <algorithm>

#include "carve/deep/pass.h"
#include "carve/deep/writer.h"
#include "carve/deep_fixture.h"

namespace rozodo::testing {
namespace {

using carve::DeepEntry;
using carve::MemberHealth;

class DeepRepair : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Python(dir_, std::string(kMakeMixedArchive) + kListMembers), 0);
    archive_ = FileBytes(dir_.path() / "mixed.zip");
    places_ = MemberPlaces(dir_.path() / "mixed.zip");
    ASSERT_EQ(places_.size(), 14u);
  }

  // Saves the entry and checks it with both readers; returns the member names zipfile read.
  std::vector<std::string> SaveAndCheck(carve::VolumeReader& volume, const DeepEntry& entry,
                                        const std::string& name) {
    const auto file = SaveDeep(volume, entry, dir_, name);
    const ZipCheck check = CheckWithZipfile(file);
    EXPECT_TRUE(check.opens) << name;
    EXPECT_TRUE(check.allGood) << name;
    EXPECT_TRUE(UnzipTestPasses(file)) << name;
    return check.good;
  }

  TempDir dir_;
  core::ByteBuffer archive_;
  std::vector<MemberPlace> places_;
};

TEST_F(DeepRepair, IntactArchiveComesBackByteForByte) {
  core::ByteBuffer image = FillerVolume(200);
  PutClusters(image, archive_, 0, ClusterCount(archive_), 40);
  DeepRun run = RunDeep(image);
  ASSERT_EQ(run.entries.size(), 1u);
  const DeepEntry& e = run.entries[0];
  EXPECT_TRUE(e.intact);
  EXPECT_EQ(e.health.listed, 14);
  EXPECT_EQ(e.health.verified, 14);
  ASSERT_EQ(e.fragments.size(), 1u);
  EXPECT_EQ(e.fragments[0].begin, 40 * kCluster);
  carve::BufferSink sink;
  ASSERT_TRUE(carve::WriteDeepArchive(*run.volume, e, sink).ok);
  EXPECT_EQ(sink.bytes, archive_);

  // The plain scan's extent of the same archive suppresses it.
  const auto sectors = static_cast<std::int64_t>((archive_.size() + 511) / 512);
  EXPECT_TRUE(RunDeep(image, {{40 * 8, sectors}}).entries.empty());
  // An extent elsewhere does not.
  EXPECT_EQ(RunDeep(image, {{10, sectors}}).entries.size(), 1u);
}

TEST_F(DeepRepair, TailLostKeepsEveryMemberWhoseDataVerify) {
  // Everything from the cluster holding the 11th member's end on is overwritten.
  const std::size_t cutCluster = places_[10].end / kCluster;
  core::ByteBuffer image = FillerVolume(200, 3);
  PutClusters(image, archive_, 0, cutCluster, 20);
  DeepRun run = RunDeep(image);
  ASSERT_EQ(run.entries.size(), 1u);
  const DeepEntry& e = run.entries[0];
  EXPECT_FALSE(e.intact);
  const auto expected = Surviving(places_, {{0, cutCluster * kCluster}});
  EXPECT_EQ(SavedNames(e), expected);
  EXPECT_EQ(e.health.verified, static_cast<int>(expected.size()));
  EXPECT_EQ(e.health.lost, 1);  // the member cut by the damage: its header is there, its data not
  EXPECT_EQ(SaveAndCheck(*run.volume, e, "tail.zip"), expected);
}

TEST_F(DeepRepair, HeadLostUsesTheSurvivingDirectory) {
  const std::size_t lostClusters = places_[3].end / kCluster + 1;
  core::ByteBuffer image = FillerVolume(200, 5);
  PutClusters(image, archive_, lostClusters, ClusterCount(archive_), 30 + lostClusters);
  DeepRun run = RunDeep(image);
  ASSERT_EQ(run.entries.size(), 1u);
  const DeepEntry& e = run.entries[0];
  const auto expected = Surviving(places_, {{lostClusters * kCluster, archive_.size()}});
  EXPECT_EQ(SavedNames(e), expected);
  // The directory still names every member: the ones before the damage count as lost.
  EXPECT_EQ(e.health.listed, 14);
  EXPECT_EQ(e.health.lost, 14 - static_cast<int>(expected.size()));
  EXPECT_EQ(SaveAndCheck(*run.volume, e, "head.zip"), expected);
}

TEST_F(DeepRepair, DirectoryWithWrongOffsetsOrWithoutEndRecordStillNamesTheMembers) {
  const std::string endSig("PK\x05\x06", 4);
  const auto endAt = static_cast<std::size_t>(
      std::find_end(archive_.begin(), archive_.end(), endSig.begin(), endSig.end()) -
      archive_.begin());
  struct Case {
    const char* what;
    core::ByteBuffer bytes;
  };
  core::ByteBuffer shifted = archive_;
  shifted[endAt + 17] ^= 0x30;  // every offset now counts from a wrong base
  core::ByteBuffer endless = archive_;
  std::fill(endless.begin() + static_cast<std::ptrdiff_t>(endAt), endless.end(), 0);
  for (const Case& c : {Case{"shifted", shifted}, Case{"no end record", endless}}) {
    core::ByteBuffer image = FillerVolume(200, 9);
    PutClusters(image, c.bytes, 0, ClusterCount(c.bytes), 50);
    DeepRun run = RunDeep(image);
    ASSERT_EQ(run.entries.size(), 1u) << c.what;
    const DeepEntry& e = run.entries[0];
    EXPECT_FALSE(e.intact) << c.what;
    EXPECT_EQ(e.health.verified, 14) << c.what;
    EXPECT_EQ(SaveAndCheck(*run.volume, e, "dir.zip").size(), 14u) << c.what;
  }
}

TEST_F(DeepRepair, DamagedDataInPlaceLoseOnlyThatMember) {
  core::ByteBuffer damaged = archive_;
  damaged[places_[5].end - 100] ^= 0xFF;  // inside the sixth member's data
  core::ByteBuffer image = FillerVolume(200, 13);
  PutClusters(image, damaged, 0, ClusterCount(damaged), 60);
  DeepRun run = RunDeep(image);
  ASSERT_EQ(run.entries.size(), 1u);
  const DeepEntry& e = run.entries[0];
  EXPECT_FALSE(e.intact);  // a file that claims to be whole would hand the damage on
  EXPECT_EQ(e.health.verified, 13);
  EXPECT_EQ(e.health.lost, 1);
  EXPECT_EQ(e.members[5].health, MemberHealth::kLost);
  EXPECT_EQ(SaveAndCheck(*run.volume, e, "rot.zip").size(), 13u);
}

TEST_F(DeepRepair, DataDamagedInEveryMemberLeaveTheArchiveAsItLies) {
  // The structure is whole, so the members' data are first checked when the entry is saved;
  // with none surviving, an empty rebuilt archive would throw the bytes away.
  core::ByteBuffer damaged = archive_;
  for (const MemberPlace& p : places_) damaged[p.end - 100] ^= 0xFF;
  core::ByteBuffer image = FillerVolume(200, 13);
  PutClusters(image, damaged, 0, ClusterCount(damaged), 60);
  DeepRun run = RunDeep(image);
  ASSERT_EQ(run.entries.size(), 1u);
  const DeepEntry& e = run.entries[0];
  EXPECT_FALSE(e.intact);
  EXPECT_EQ(e.health.lost, 14);
  EXPECT_EQ(e.health.Saved(), 0);
  carve::BufferSink sink;
  ASSERT_TRUE(carve::WriteDeepArchive(*run.volume, e, sink).ok);
  EXPECT_EQ(sink.bytes, damaged);
  EXPECT_EQ(carve::DeepArchiveBytes(e), damaged.size());
}

TEST_F(DeepRepair, MembersThatCannotBeCheckedAreKeptUnverified) {
  ASSERT_EQ(Shell("cd '" + dir_.path().string() +
                  "' && head -c 9000 /dev/urandom > a.bin && seq 1 3000 > b.txt"
                  " && zip -q -P secret enc.zip a.bin b.txt && zip -q -Z bzip2 bz.zip b.txt a.bin"),
            0);
  for (const char* name : {"enc.zip", "bz.zip"}) {
    const core::ByteBuffer zip = FileBytes(dir_.path() / name);
    const std::size_t cut = zip.size() - 40;  // the tail lost: end record and part of the directory
    core::ByteBuffer image = FillerVolume(64, 17);
    std::copy_n(zip.begin(), cut, image.begin() + 8 * kCluster);
    DeepRun run = RunDeep(image);
    ASSERT_EQ(run.entries.size(), 1u) << name;
    const DeepEntry& e = run.entries[0];
    // Random bytes do not shrink under bzip2: zip stores them, and stored data are checked.
    const int expectedUnverified = std::string(name) == "enc.zip" ? 2 : 1;
    EXPECT_EQ(e.health.unverified + e.health.verified, 2) << name;
    EXPECT_EQ(e.health.unverified, expectedUnverified) << name;
    const auto file = SaveDeep(*run.volume, e, dir_, std::string("out-") + name);
    // The password opens it; bzip2 data are checked by unzip.
    EXPECT_EQ(Shell("unzip -tqq -P secret '" + file.string() + "' >/dev/null 2>&1"), 0) << name;
  }
}

TEST_F(DeepRepair, TruncatedVolumeGivesWhatIsWholeAndNoClaimOfWholeness) {
  for (const std::size_t keep : {places_[0].end - 10, places_[6].end + 77, archive_.size() - 5}) {
    // The volume ends inside the archive.
    core::ByteBuffer image(3 * kCluster, 0);
    image.insert(image.end(), archive_.begin(),
                 archive_.begin() + static_cast<std::ptrdiff_t>(keep));
    DeepRun run = RunDeep(image);
    const auto expected = Surviving(places_, {{0, keep}});
    if (expected.empty()) {
      EXPECT_TRUE(run.entries.empty());
      continue;
    }
    ASSERT_EQ(run.entries.size(), 1u) << keep;
    EXPECT_FALSE(run.entries[0].intact) << keep;
    EXPECT_EQ(SavedNames(run.entries[0]), expected) << keep;
    EXPECT_EQ(SaveAndCheck(*run.volume, run.entries[0], "cut.zip"), expected) << keep;
  }
}

TEST_F(DeepRepair, StopEndsThePassAtAnyPointWithEntriesThatStillSave) {
  core::ByteBuffer image = FillerVolume(200, 19);
  const std::size_t n = ClusterCount(archive_);
  PutClusters(image, archive_, n / 2, n, 10);  // out of order: the join work is there to stop
  PutClusters(image, archive_, 0, n / 2, 100);
  carve::MemoryVolumeReader volume(image);
  std::vector<double> progress;
  carve::DeepCallbacks callbacks;
  callbacks.progress = [&](double f) { progress.push_back(f); };
  const auto whole = carve::DeepScan(volume, {}, {}, callbacks);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].health.verified, 14);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1.0);

  for (const int after : {1, 2, 5, 20, 40}) {
    int asked = 0;
    carve::DeepCallbacks stopping;
    stopping.stop = [&] { return ++asked > after; };
    const auto part = carve::DeepScan(volume, {}, {}, stopping);
    ASSERT_LE(part.size(), 1u) << after;
    for (const DeepEntry& e : part) {
      EXPECT_LE(e.health.verified, 14);
      if (e.health.verified + e.health.unverified > 0) {
        const auto file = SaveDeep(volume, e, dir_, "stopped.zip");
        EXPECT_TRUE(CheckWithZipfile(file).allGood) << after;
      }
    }
  }
}

}  // namespace
}  // namespace rozodo::testing
