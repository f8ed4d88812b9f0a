// Archives made by Python's zipfile, placed in a volume image, scanned, and the listed sector
// ranges handed back to zipfile: what the scan lists must be a whole, readable archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "carve/carve_fixture.h"
#include "carve/scan.h"
#include "support/host_shell.h"
#include "support/temp_dir.h"

namespace rozodo::carve {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kSector = 512;

class RealArchives : public ::testing::Test {
 protected:
  int Python(const std::string& script) {
    const fs::path file = dir_ / "script.py";
    std::ofstream(file) << script;
    return testing::HostShell("python3 '" + file.string() + "' '" + dir_.string() + "'");
  }

  core::ByteBuffer Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  testing::TempDir temp_;
  const fs::path& dir_ = temp_.path();
};

TEST_F(RealArchives, ListedExtentsOpenInZipfile) {
  ASSERT_EQ(Python(R"(
import os, sys, zipfile
d = sys.argv[1]
with zipfile.ZipFile(os.path.join(d, 'small.zip'), 'w') as z:
    z.writestr('readme.txt', 'hello carver\n' * 300, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('noise.bin', os.urandom(9000))
    z.writestr('dir/empty.txt', '')
    z.comment = b'made for the carving test'
with zipfile.ZipFile(os.path.join(d, 'zip64.zip'), 'w') as z:
    with z.open('big.bin', 'w', force_zip64=True) as f:
        f.write(os.urandom(6000))
    z.writestr('after.txt', 'x' * 500)
with zipfile.ZipFile(os.path.join(d, 'straddle.zip'), 'w') as z:
    for i in range(3):
        z.writestr('part%d.bin' % i, os.urandom(15000))
)"),
            0);
  const struct {
    const char* file;
    std::int64_t sector;
  } placed[] = {{"small.zip", 7}, {"zip64.zip", 300}, {"straddle.zip", 99970}};

  auto image = std::make_shared<core::ByteBuffer>(100200 * kSector);
  std::vector<core::ByteBuffer> archives;
  std::size_t lastEnd = 0;
  for (const auto& p : placed) {
    archives.push_back(Read(p.file));
    const core::ByteBuffer& zip = archives.back();
    ASSERT_GT(zip.size(), 22u);
    // Each archive is placed so its central directory begins 12 bytes before a sector ends:
    // the local headers alone would cut the directory off.
    const std::string end("PK\x05\x06", 4);
    const auto found = std::find_end(zip.begin(), zip.end(), end.begin(), end.end());
    ASSERT_NE(found, zip.end());
    const auto endRecord = static_cast<std::size_t>(found - zip.begin());
    const std::size_t directory =
        zip[endRecord + 16] | zip[endRecord + 17] << 8 | zip[endRecord + 18] << 16;
    const std::size_t offset = (500 + 512 - directory % 512) % 512;
    lastEnd = p.sector * kSector + offset + zip.size();
    std::copy(zip.begin(), zip.end(),
              image->begin() + static_cast<std::ptrdiff_t>(p.sector * kSector + offset));
  }
  ASSERT_GT(lastEnd, 51200000u);  // the last archive straddles the chunk boundary

  testing::CarveFixture fixture(image, -1);
  ScanVolume(fixture.context);
  const auto entries = fixture.Entries();
  ASSERT_EQ(entries.size(), 3u);

  for (std::size_t k = 0; k < entries.size(); ++k) {
    SCOPED_TRACE(placed[k].file);
    EXPECT_EQ(entries[k].StartSector, placed[k].sector);
    const auto first =
        image->begin() + static_cast<std::ptrdiff_t>(entries[k].StartSector * kSector);
    const auto last = first + static_cast<std::ptrdiff_t>(entries[k].SectorCount * kSector);
    const fs::path carved = dir_ / ("carved" + std::to_string(k) + ".zip");
    std::ofstream(carved, std::ios::binary)
        .write(reinterpret_cast<const char*>(&*first), last - first);
    // testzip reads every member and checks its CRC; it returns None when all are sound.
    EXPECT_EQ(testing::HostShell("python3 -c 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                                 "sys.exit(z.testzip() is not None or len(z.namelist()) < 2)' '" +
                                 carved.string() + "'"),
              0);
  }
}

}  // namespace
}  // namespace rozodo::carve
