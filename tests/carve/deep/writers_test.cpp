// Archives from other writers (zip, zip through a pipe, Python's zipfile, fastjar, 7z) on one
// volume, some the listing rules accept and some they reject (small, streamed, placed off a
// sector's start): the plain scan runs first, and the deep pass then gives exactly the ones
// the plain scan missed, byte for byte, and repairs each writer's archive with its tail lost.
#include <gtest/gtest.h>

#include <algorithm>

#include "carve/carve_fixture.h"
#include "carve/deep/pass.h"
#include "carve/deep/writer.h"
#include "carve/deep_fixture.h"
#include "carve/scan.h"

namespace rozodo::testing {
namespace {

using carve::DeepEntry;

class DeepWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string d = dir_.path().string();
    ASSERT_EQ(Shell("cd '" + d +
                    "' && mkdir -p t && seq 1 20000 > t/numbers.txt && head -c 30000 /dev/urandom "
                    "> t/noise.bin"
                    " && echo tiny > t/tiny.txt"
                    " && zip -q zip.zip t/numbers.txt t/noise.bin"
                    " && zip -q small.zip t/tiny.txt"
                    " && zip -q - t/numbers.txt t/tiny.txt | cat > piped.zip"
                    " && fastjar -cf fast.jar t"
                    " && 7z a -tzip -bd -bso0 -bsp0 seven.zip t >/dev/null"),
              0);
    ASSERT_EQ(Python(dir_, std::string(kUnseekableStream) + R"(
import io, os, sys, zipfile
d = sys.argv[1]
with zipfile.ZipFile(os.path.join(d, 'py.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<?xml version="1.0"?><Types/>' * 40)
    z.writestr('word/document.xml', '<w:document>' + 'text ' * 4000 + '</w:document>')
    z.writestr('docProps/app.xml', '<Properties/>')
s = Stream()
with zipfile.ZipFile(s, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a.txt', 'streamed ' * 3000)
    z.writestr('b.txt', 'more ' * 50)
open(os.path.join(d, 'pystream.zip'), 'wb').write(bytes(s.data))
)"),
              0);
    for (const char* name : kNames) archives_.push_back(FileBytes(dir_.path() / name));
  }

  static constexpr const char* kNames[] = {"zip.zip",   "small.zip", "piped.zip",   "fast.jar",
                                           "seven.zip", "py.zip",    "pystream.zip"};
  TempDir dir_;
  std::vector<core::ByteBuffer> archives_;
};

TEST_F(DeepWriters, DeepPassAddsOnlyWhatThePlainScanMissed) {
  core::ByteBuffer image = FillerVolume(512, 31);
  std::vector<std::size_t> at;
  std::size_t next = 8 * kCluster;
  for (std::size_t k = 0; k < archives_.size(); ++k) {
    // Every other archive starts 300 bytes into a sector.
    const std::size_t start = next + (k % 2 == 1 ? 300 : 0);
    std::copy(archives_[k].begin(), archives_[k].end(),
              image.begin() + static_cast<std::ptrdiff_t>(start));
    at.push_back(start);
    next = (start + archives_[k].size() + 2 * kCluster) / kCluster * kCluster;
  }
  ASSERT_LT(next, image.size());

  CarveFixture plain(image);
  carve::ScanVolume(plain.context);
  std::vector<carve::KnownExtent> known;
  for (const carve::ResultEntry& r : plain.Entries())
    known.push_back({r.StartSector, r.SectorCount});
  // Listed: a plain entry starts at the archive's sector and holds all of it.
  auto listedByPlain = [&](std::size_t k) {
    const auto first = static_cast<std::int64_t>(at[k] / 512);
    const auto last = static_cast<std::int64_t>((at[k] + archives_[k].size() - 1) / 512);
    return std::any_of(known.begin(), known.end(), [&](const carve::KnownExtent& x) {
      return x.startSector == first && last < x.startSector + x.sectorCount;
    });
  };

  DeepRun run = RunDeep(image, known);
  std::size_t missed = 0;
  for (std::size_t k = 0; k < archives_.size(); ++k) {
    SCOPED_TRACE(kNames[k]);
    const auto found = std::find_if(run.entries.begin(), run.entries.end(),
                                    [&](const DeepEntry& e) { return e.FirstByte() == at[k]; });
    if (listedByPlain(k)) {
      EXPECT_EQ(found, run.entries.end()) << "listed by the plain scan already";
      continue;
    }
    ++missed;
    ASSERT_NE(found, run.entries.end());
    EXPECT_TRUE(found->intact);
    carve::BufferSink sink;
    ASSERT_TRUE(carve::WriteDeepArchive(*run.volume, *found, sink).ok);
    EXPECT_EQ(sink.bytes, archives_[k]);
  }
  // The plain rules reject at least the small, the streamed and the off-sector ones.
  EXPECT_GE(missed, 3u);
  EXPECT_EQ(run.entries.size(), missed);
}

TEST_F(DeepWriters, EachWritersArchiveWithItsTailLost) {
  for (std::size_t k = 0; k < archives_.size(); ++k) {
    SCOPED_TRACE(kNames[k]);
    const core::ByteBuffer& zip = archives_[k];
    // The directory's last 30 bytes and the end record overwritten.
    const std::string endSig("PK\x05\x06", 4);
    const auto endAt = static_cast<std::size_t>(
        std::find_end(zip.begin(), zip.end(), endSig.begin(), endSig.end()) - zip.begin());
    core::ByteBuffer image = FillerVolume(64, 37);
    std::copy_n(zip.begin(), endAt - 30, image.begin() + 4 * kCluster);
    DeepRun run = RunDeep(image);
    ASSERT_EQ(run.entries.size(), 1u);
    const DeepEntry& e = run.entries[0];
    EXPECT_FALSE(e.intact);
    EXPECT_EQ(e.health.lost, 0);
    const auto file = SaveDeep(*run.volume, e, dir_, std::string("tail-") + kNames[k]);
    const ZipCheck check = CheckWithZipfile(file);
    EXPECT_TRUE(check.opens && check.allGood);
    EXPECT_EQ(static_cast<int>(check.good.size()), e.health.verified + e.health.unverified);
    EXPECT_TRUE(UnzipTestPasses(file));
    // libarchive's streaming reader walks the local records on their own.
    EXPECT_EQ(Shell("bsdtar -tf '" + file.string() + "' >/dev/null 2>&1"), 0);
  }
}

}  // namespace
}  // namespace rozodo::testing
