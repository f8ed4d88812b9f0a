// rozodo-cli scan --map-cached: an image file whose chunks are in the page cache, searched in
// place, gives what the plain scan gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "support/image_files.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace rozodo::testing {
namespace {

TEST(ScanCommand, MapCachedFindsWhatTheReadsFind) {
  TempDir dir;
  std::ifstream in(MakeSample(dir), std::ios::binary);
  const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The sample twice: in the whole first chunk (mapped), then with its first archive across
  // the chunk boundary (sector 99990 on) and the others in the short last chunk (read). Just
  // written, so every page of it is in the page cache.
  std::string image = sample;
  image.resize(97942 * 512);
  image += sample;
  const auto path = dir.Write("big.img", image);

  const CliRun plain = RunCli("scan --json " + Quoted(path), dir);
  const CliRun mapped = RunCli("scan --json --map-cached " + Quoted(path), dir);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  auto p = nlohmann::json::parse(plain.out);
  auto m = nlohmann::json::parse(mapped.out);
  EXPECT_EQ(p.at("entries").size(), 8u);
  p.erase("elapsed_seconds");
  m.erase("elapsed_seconds");
  EXPECT_EQ(m, p);
}

}  // namespace
}  // namespace rozodo::testing
