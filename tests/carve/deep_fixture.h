#pragma once
// Damage drills for the deep pass: archives made at test time by other writers (Python's
// zipfile, zip, fastjar, 7z), laid cluster by cluster into a volume of text and random filler,
// damaged, scanned deep, saved, and handed back to unzip -t and zipfile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "carve/deep/entry_check.h"
#include "carve/deep/pass.h"
#include "carve/deep/writer.h"
#include "core/byte_buffer.h"
#include "support/host_shell.h"
#include "support/temp_dir.h"

namespace rozodo::testing {

inline constexpr std::size_t kCluster = 4096;

inline core::ByteBuffer FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline int Shell(const std::string& command) { return HostShell(command); }

// Runs a Python script with the directory as its first argument.
inline int Python(const TempDir& dir, const std::string& script) {
  const auto file = dir.Write("make.py", script);
  return Shell("python3 '" + file.string() + "' '" + dir.path().string() + "'");
}

// Clusters alternating between lines of text and random bytes, so neither kind of neighbour
// helps a wrong join along.
inline core::ByteBuffer FillerVolume(std::size_t clusters, std::uint32_t seed = 7) {
  core::ByteBuffer image(clusters * kCluster);
  static const char kWords[] = "the quick brown fox jumps over a lazy dog while carving sectors ";
  std::uint32_t x = seed;
  for (std::size_t c = 0; c < clusters; ++c) {
    for (std::size_t i = 0; i < kCluster; ++i) {
      x = x * 1664525u + 1013904223u;
      image[c * kCluster + i] =
          c % 2 == 0 ? static_cast<std::uint8_t>(kWords[(c * 7 + i) % (sizeof kWords - 1)])
                     : static_cast<std::uint8_t>(x >> 24);
    }
  }
  return image;
}

inline std::size_t ClusterCount(const core::ByteBuffer& bytes) {
  return (bytes.size() + kCluster - 1) / kCluster;
}

// Cluster `k` of `bytes` (the last one short) written at cluster `to` of the image.
inline void PutCluster(core::ByteBuffer& image, const core::ByteBuffer& bytes, std::size_t k,
                       std::size_t to) {
  const std::size_t from = k * kCluster;
  const std::size_t n = std::min(kCluster, bytes.size() - from);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), n,
              image.begin() + static_cast<std::ptrdiff_t>(to * kCluster));
}

// Clusters [first, last) of `bytes` placed from cluster `to` on.
inline void PutClusters(core::ByteBuffer& image, const core::ByteBuffer& bytes, std::size_t first,
                        std::size_t last, std::size_t to) {
  for (std::size_t k = first; k < last; ++k) PutCluster(image, bytes, k, to + (k - first));
}

struct ZipCheck {
  bool opens = false;
  bool allGood = false;
  std::vector<std::string> good;  // members read with the right CRC-32
  std::vector<std::string> bad;
};

inline ZipCheck CheckWithZipfile(const std::filesystem::path& file) {
  const std::string script = std::string(ROZODO_SOURCE_DIR) + "/tests/support/zip_check.py";
  const std::string command = "python3 '" + script + "' '" + file.string() + "' 2>&1";
  ZipCheck check;
  int status = -1;
  const std::string text = HostShellOutput(command, status);
  check.allGood = status == 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "OPEN 1") check.opens = true;
    if (line.rfind("OK ", 0) == 0) check.good.push_back(line.substr(3));
    if (line.rfind("BAD ", 0) == 0) check.bad.push_back(line.substr(4));
  }
  return check;
}

inline bool UnzipTestPasses(const std::filesystem::path& file) {
  return Shell("unzip -tqq '" + file.string() + "' >/dev/null 2>&1") == 0;
}

struct DeepRun {
  std::shared_ptr<carve::MemoryVolumeReader> volume;
  std::vector<carve::DeepEntry> entries;
};

// The deep pass over the image, each entry checked as a save or a preview checks it first.
inline DeepRun RunDeep(core::ByteBuffer image, const std::vector<carve::KnownExtent>& known = {},
                       const carve::DeepOptions& options = {}) {
  DeepRun run;
  run.volume = std::make_shared<carve::MemoryVolumeReader>(std::move(image));
  run.entries = carve::DeepScan(*run.volume, known, options);
  for (carve::DeepEntry& e : run.entries) carve::CheckDeepEntry(*run.volume, e, options);
  return run;
}

// Writes the entry's archive to `dir/name` and returns the path.
inline std::filesystem::path SaveDeep(carve::VolumeReader& volume, const carve::DeepEntry& entry,
                                      const TempDir& dir, const std::string& name) {
  carve::BufferSink sink;
  const carve::DeepWriteResult result = carve::WriteDeepArchive(volume, entry, sink);
  EXPECT_TRUE(result.ok) << result.bytesWritten << " bytes written";
  EXPECT_EQ(result.bytesWritten, carve::DeepArchiveBytes(entry));
  return dir.Write(name, std::string(sink.bytes.begin(), sink.bytes.end()));
}

inline std::string NameText(const core::ByteBuffer& name) { return {name.begin(), name.end()}; }

inline std::vector<std::string> SavedNames(const carve::DeepEntry& entry) {
  std::vector<std::string> names;
  for (const auto& m : carve::DeepMemberNames(entry)) names.push_back(NameText(m.name));
  return names;
}

// Python that defines Stream, a file that cannot seek: zipfile writing to it streams every
// member with a data descriptor, as a writer into a pipe does.
inline const char* kUnseekableStream = R"(
import io
class Stream(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def seekable(self): return False
    def write(self, b): self.data += b; return len(b)
)";

// Members of a set of mixed sizes and kinds: text that deflates well, random bytes that do
// not, so cluster cuts land inside deflate streams, stored data and headers alike.
inline const char* kMakeMixedArchive = R"(
import random, sys, os, zipfile
d = sys.argv[1]
rng = random.Random(11)
words = ['alpha', 'beta', 'gamma', 'delta', 'sector', 'cluster', 'archive', 'member']
def text(n):
    return (' '.join(rng.choice(words) for _ in range(n // 5)) + '\n').encode()[:n]
with zipfile.ZipFile(os.path.join(d, 'mixed.zip'), 'w') as z:
    for i in range(14):
        kind = i % 3
        if kind == 0:
            z.writestr('docs/text%02d.txt' % i, text(3000 + 2500 * i), compress_type=zipfile.ZIP_DEFLATED)
        elif kind == 1:
            z.writestr('bin/random%02d.bin' % i, rng.randbytes(2000 + 1500 * i), compress_type=zipfile.ZIP_DEFLATED)
        else:
            z.writestr('raw/stored%02d.dat' % i, rng.randbytes(1500 + 1200 * i), compress_type=zipfile.ZIP_STORED)
)";

// Appended to a maker script: for every archive NAME it made, NAME.members lists each member's
// local record as "start end name", in order (end: the next record or the directory).
inline const char* kListMembers = R"(
import glob
for path in glob.glob(os.path.join(d, '*.zip')) + glob.glob(os.path.join(d, '*.jar')):
    with zipfile.ZipFile(path) as z:
        infos = sorted(z.infolist(), key=lambda i: i.header_offset)
        ends = [i.header_offset for i in infos[1:]] + [z.start_dir]
        with open(path + '.members', 'w') as out:
            for info, end in zip(infos, ends):
                out.write('%d %d %s\n' % (info.header_offset, end, info.filename))
)";

struct MemberPlace {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string name;
};

inline std::vector<MemberPlace> MemberPlaces(const std::filesystem::path& archive) {
  std::ifstream in(archive.string() + ".members");
  std::vector<MemberPlace> places;
  MemberPlace p;
  while (in >> p.start >> p.end >> std::ws && std::getline(in, p.name)) places.push_back(p);
  return places;
}

// Names of the members whose local records lie wholly inside one of `kept` (byte ranges of
// the archive that survive the damage).
inline std::vector<std::string> Surviving(const std::vector<MemberPlace>& places,
                                          std::vector<std::pair<std::size_t, std::size_t>> kept) {
  // Pieces that touch in the archive make one whole stretch, wherever they were laid.
  std::sort(kept.begin(), kept.end());
  std::vector<std::pair<std::size_t, std::size_t>> merged;
  for (const auto& k : kept) {
    if (!merged.empty() && merged.back().second >= k.first) {
      merged.back().second = std::max(merged.back().second, k.second);
    } else {
      merged.push_back(k);
    }
  }
  kept = merged;
  std::vector<std::string> names;
  for (const MemberPlace& p : places) {
    for (const auto& [from, to] : kept) {
      if (from <= p.start && p.end <= to) names.push_back(p.name);
    }
  }
  return names;
}

// A small volume for the scan with its deep pass: an intact archive made by zip at cluster 2
// (the plain scan lists it), and another made by zip with its head and tail destroyed and the
// rest cut into three parts laid out of order.
struct DrillImage {
  core::ByteBuffer image;
  core::ByteBuffer intact;             // the intact archive's bytes, as zip wrote them
  std::size_t intactCluster = 2;       // where it lies
  std::vector<std::string> surviving;  // the damaged archive's members whose bytes all survive
};

inline DrillImage MakeDrillImage(const TempDir& dir) {
  DrillImage drill;
  const std::string d = dir.path().string();
  EXPECT_EQ(Python(dir, R"(
import os, random, sys
d = sys.argv[1]
rng = random.Random(3)
os.makedirs(os.path.join(d, 'in'), exist_ok=True)
os.makedirs(os.path.join(d, 'dm'), exist_ok=True)
for i in range(3):
    open(os.path.join(d, 'in', 'note%d.bin' % i), 'wb').write(rng.randbytes(2500))
for i in range(10):
    path = os.path.join(d, 'dm', 'part%02d.%s' % (i, 'bin' if i % 2 else 'txt'))
    if i % 2:
        open(path, 'wb').write(rng.randbytes(5000 + 700 * i))
    else:
        open(path, 'w').write(''.join('row %d of %d\n' % (k, i) for k in range(900 + 200 * i)))
)"),
            0);
  EXPECT_EQ(Shell("cd '" + d + "' && zip -qX intact.zip in/* && zip -qX damaged.zip dm/*"), 0);
  EXPECT_EQ(Python(dir, "import os, sys, zipfile\nd = sys.argv[1]\n" + std::string(kListMembers)),
            0);
  drill.intact = FileBytes(dir.path() / "intact.zip");
  const core::ByteBuffer damaged = FileBytes(dir.path() / "damaged.zip");
  const std::size_t n = ClusterCount(damaged);
  EXPECT_GE(n, 12u);
  const std::size_t a = n / 3;
  const std::size_t b = 2 * n / 3 + 1;
  drill.image = FillerVolume(160, 9);
  std::copy(drill.intact.begin(), drill.intact.end(),
            drill.image.begin() + static_cast<std::ptrdiff_t>(drill.intactCluster * kCluster));
  PutClusters(drill.image, damaged, a, b, 40);
  PutClusters(drill.image, damaged, b, n - 2, 80);
  PutClusters(drill.image, damaged, 2, a, 120);
  drill.surviving =
      Surviving(MemberPlaces(dir.path() / "damaged.zip"), {{a * kCluster, b * kCluster},
                                                           {b * kCluster, (n - 2) * kCluster},
                                                           {2 * kCluster, a * kCluster}});
  return drill;
}

}  // namespace rozodo::testing
