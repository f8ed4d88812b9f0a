// rozodo-cli on a disk with bad sectors, served through FUSE: every archive is still found and
// saved, and the report tells the failed reads and the sectors that could not be read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/faulty_image.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace rozodo::testing {
namespace {

TEST(FaultyDiskCli, ReportsWhatCouldNotBeRead) {
  TempDir dir;
  const auto image = dir.path() / "disk.img";
  // Archives by zipfile at sectors 2000, 6000 and 30001 of 60000.
  const auto script = dir.Write("make.py", R"(
import io, random, sys, zipfile
rng = random.Random(5)
with open(sys.argv[1], 'wb') as f:
    f.truncate(60000 * 512)
    for sector in (2000, 6000, 30001):
        out = io.BytesIO()
        with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:
            for name in ('one.txt', 'two.txt'):
                z.writestr(name, rng.randbytes(6000))
        f.seek(sector * 512)
        f.write(out.getvalue())
)");
  ASSERT_EQ(std::system(("python3 " + Quoted(script) + " " + Quoted(image)).c_str()), 0);
  FaultyImage::Options options;
  options.bad = {{2010, 2010}, {4000, 4000}, {10000, 29999}, {59994, 59999}};
  FaultyImage served(image, options);
  SKIP_UNLESS_FUSE(served);

  std::filesystem::create_directory(dir.path() / "out");
  const CliRun run =
      RunCli("scan --json --save " + Quoted(dir.path() / "out") + " " + Quoted(served.path()), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto doc = nlohmann::json::parse(run.out);
  ASSERT_EQ(doc.at("entries").size(), 3u);
  EXPECT_EQ(doc.at("entries")[1].at("start_sector"), 6000);
  EXPECT_EQ(doc.at("entries")[2].at("start_sector"), 30001);
  EXPECT_EQ(doc.at("unreadable_sectors"), 1 + 1 + 20000 + 6);
  EXPECT_GT(doc.at("read_errors"), 0);
  EXPECT_EQ(doc.at("saved")[0].at("unreadable_sectors"), 1);
  EXPECT_EQ(doc.at("saved")[1].at("unreadable_sectors"), 0);

  const CliRun plain = RunCli("scan " + Quoted(served.path()), dir);
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.err.find("20008 sectors could not be read and were not searched"),
            std::string::npos)
      << plain.err;
}

}  // namespace
}  // namespace rozodo::testing
