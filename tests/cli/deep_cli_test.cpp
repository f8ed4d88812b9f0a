// rozodo-cli scan --deep: the deep pass's entries after the plain scan's, unchanged, in the
// table, the JSON and the DFXML report; a damaged ZIP file scanned as it is.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "carve/deep_fixture.h"
#include "cli/dfxml_check.h"
#include "support/run_cli.h"

namespace rozodo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path WriteBytes(const fs::path& path, const core::ByteBuffer& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The saved deep entries of a scan's JSON, each checked by zipfile and unzip -t; the members
// they give back with the right CRC.
std::multiset<std::string> CheckDeepFiles(const json& scan) {
  std::multiset<std::string> back;
  const json& entries = scan.at("entries");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].at("source") != "deep") continue;
    const fs::path file = scan.at("saved").at(i).at("path").get<std::string>();
    const ZipCheck check = CheckWithZipfile(file);
    EXPECT_TRUE(check.opens && check.allGood) << file;
    EXPECT_TRUE(UnzipTestPasses(file)) << file;
    back.insert(check.good.begin(), check.good.end());
    const json& health = entries[i].at("health");
    EXPECT_EQ(health.at("verified").get<std::size_t>() + health.at("unverified").get<std::size_t>(),
              check.good.size());
  }
  return back;
}

TEST(DeepScanCli, PlainEntriesFirstUnchangedThenTheRepairedOnes) {
  TempDir dir;
  const DrillImage drill = MakeDrillImage(dir);
  const fs::path image = WriteBytes(dir.path() / "disk.img", drill.image);
  fs::create_directories(dir.path() / "plain");
  fs::create_directories(dir.path() / "deep");
  const CliRun plain =
      RunCli("scan --json --save " + Quoted(dir.path() / "plain") + " " + Quoted(image), dir);
  ASSERT_EQ(plain.status, 0) << plain.err;
  const fs::path report = dir.path() / "report.xml";
  const CliRun deep = RunCli("scan --deep --json --save " + Quoted(dir.path() / "deep") +
                                 " --dfxml " + Quoted(report) + " " + Quoted(image),
                             dir);
  ASSERT_EQ(deep.status, 0) << deep.err;
  const json p = json::parse(plain.out);
  const json d = json::parse(deep.out);

  // Without --deep the document is as it always was.
  EXPECT_FALSE(p.contains("deep_added"));
  for (const json& entry : p.at("entries")) EXPECT_FALSE(entry.contains("source"));

  const json& pe = p.at("entries");
  const json& de = d.at("entries");
  ASSERT_GE(pe.size(), 1u);
  ASSERT_EQ(de.size(), pe.size() + d.at("deep_added").get<std::size_t>());
  ASSERT_GT(de.size(), pe.size());
  for (std::size_t i = 0; i < de.size(); ++i) {
    if (i < pe.size()) {
      EXPECT_EQ(de[i].at("source"), "scan");
      for (const char* key : {"display_name", "start_sector", "sector_count"})
        EXPECT_EQ(de[i].at(key), pe[i].at(key)) << key;
      EXPECT_EQ(d.at("saved")[i].at("sha256"), p.at("saved")[i].at("sha256"));
    } else {
      EXPECT_EQ(de[i].at("source"), "deep");
      EXPECT_FALSE(de[i].at("fragments").empty());
    }
  }
  const std::multiset<std::string> back = CheckDeepFiles(d);
  for (const std::string& name : drill.surviving) EXPECT_EQ(back.count(name), 1u) << name;

  // DFXML: a deep entry's fragments are its byte runs, and the saved file begins with them.
  EXPECT_EQ(CheckReport(dir, report, deep.out, image, image.string(), {}, dir.path() / "deep"), 0);

  // People see which entries the deep pass added.
  const CliRun table = RunCli("scan --deep -q " + Quoted(image), dir);
  ASSERT_EQ(table.status, 0) << table.err;
  std::size_t marked = 0;
  for (std::size_t at = 0; (at = table.out.find("[deep: ", at)) != std::string::npos; ++at)
    ++marked;
  EXPECT_EQ(marked, de.size() - pe.size()) << table.out;
  EXPECT_NE(table.err.find("deep pass: "), std::string::npos) << table.err;
}

// Damaged ZIP files as TARGET, each made by zip: the members whose records survive come back.
TEST(DeepScanCli, ADamagedZipFileIsScannedAsItIs) {
  TempDir dir;
  ASSERT_EQ(Python(dir, R"(
import os, random, sys
d = sys.argv[1]
rng = random.Random(8)
os.makedirs(os.path.join(d, 'f'))
for i in range(8):
    data = rng.randbytes(3000 + 500 * i) if i % 2 else ''.join('%d,%d\n' % (i, k) for k in range(1500)).encode()
    open(os.path.join(d, 'f', 'm%d' % i), 'wb').write(data)
)"),
            0);
  ASSERT_EQ(Shell("cd '" + dir.path().string() + "' && zip -qX whole.zip f/*"), 0);
  ASSERT_EQ(Python(dir, "import os, sys, zipfile\nd = sys.argv[1]\n" + std::string(kListMembers)),
            0);
  const core::ByteBuffer whole = FileBytes(dir.path() / "whole.zip");
  const std::vector<MemberPlace> places = MemberPlaces(dir.path() / "whole.zip");
  ASSERT_NE(whole.size() % 512, 0u);

  struct Damage {
    const char* what;
    std::size_t keepFrom;  // bytes before this are overwritten with zeros
    std::size_t keepTo;    // bytes from here on are cut off
  };
  const std::size_t directory = places.back().end;
  const std::vector<Damage> damages = {
      {"intact, no whole number of sectors", 0, whole.size()},
      {"tail cut inside the central directory", 0, directory + 40},
      {"tail cut inside the last member", 0, directory - 700},
      {"head overwritten", places[1].start + 10, whole.size()},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    core::ByteBuffer bytes(whole.begin(),
                           whole.begin() + static_cast<std::ptrdiff_t>(damage.keepTo));
    std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(damage.keepFrom), 0);
    const fs::path target = WriteBytes(dir.path() / "target.zip", bytes);
    const fs::path out = dir.path() / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    const CliRun run =
        RunCli("scan --deep --json --save " + Quoted(out) + " " + Quoted(target), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const json scan = json::parse(run.out);
    const std::multiset<std::string> back = CheckDeepFiles(scan);
    const std::vector<std::string> expected =
        Surviving(places, {{damage.keepFrom, std::min(damage.keepTo, directory)}});
    ASSERT_FALSE(expected.empty());
    for (const std::string& name : expected) EXPECT_EQ(back.count(name), 1u) << name;
    if (damage.keepTo == whole.size() && damage.keepFrom == 0) {
      // The file itself, byte for byte, from the deep pass.
      bool same = false;
      for (const json& saved : scan.at("saved"))
        same = same || FileBytes(saved.at("path").get<std::string>()) == whole;
      EXPECT_TRUE(same);
    }
  }
}

TEST(DeepScanCli, AFileWithoutAnArchiveGivesNoDeepEntry) {
  TempDir dir;
  core::ByteBuffer noise = FillerVolume(3, 5);
  noise.resize(noise.size() - 77);
  // A local header signature with nothing sound behind it.
  const std::uint8_t signature[] = {'P', 'K', 3, 4};
  std::copy(std::begin(signature), std::end(signature), noise.begin() + 1000);
  const fs::path target = WriteBytes(dir.path() / "noise.zip", noise);
  const CliRun run = RunCli("scan --deep --json " + Quoted(target), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const json scan = json::parse(run.out);
  EXPECT_EQ(scan.at("deep_added"), 0);
  for (const json& entry : scan.at("entries")) EXPECT_EQ(entry.at("source"), "scan");
}

}  // namespace
}  // namespace rozodo::testing
