// The sample image as an Expert Witness set (ewfacquire) and as split raw images (split) is the
// same volume to the command line: the same entries and the same saved bytes as the raw image.
// Damaged and incomplete copies are told with their reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "disk/image/image_source.h"
#include "support/image_files.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace rozodo::testing {
namespace {

namespace fs = std::filesystem;

bool EwfBuiltIn() { return disk::EwfLibraryVersion().has_value(); }

// `scan --json --save` of `target` into a fresh directory of `dir`.
nlohmann::json ScanAndSave(const TempDir& dir, const fs::path& target, const std::string& label) {
  const fs::path out = dir.path() / ("saved-" + label);
  fs::create_directory(out);
  const CliRun run = RunCli("scan --json --save " + Quoted(out) + " " + Quoted(target), dir);
  EXPECT_EQ(run.status, 0) << label << ": " << run.err;
  return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json::object();
}

TEST(ImageFormatsCli, ExpertWitnessAndSplitCopiesScanToTheSameEntriesAndBytes) {
  TempDir dir;
  const fs::path raw = MakeSample(dir);
  std::vector<std::pair<std::string, fs::path>> forms;
  if (EwfBuiltIn()) {
    fs::create_directories(dir.path() / "ewf");
    forms.emplace_back("E01", Acquire(raw, dir.path() / "ewf/disk", "-c fast -S 1MiB"));
  }
  fs::create_directories(dir.path() / "split");
  Split(raw, (dir.path() / "split/disk.").string(), "5M", "-a 3 --numeric-suffixes=1");
  forms.emplace_back("split-001", dir.path() / "split/disk.001");
  Split(raw, (dir.path() / "split/disk.").string(), "4M", "");
  forms.emplace_back("split-aa", dir.path() / "split/disk.aa");

  const nlohmann::json reference = ScanAndSave(dir, raw, "raw");
  ASSERT_EQ(reference.at("entries").size(), 4u);
  for (const auto& [label, target] : forms) {
    SCOPED_TRACE(label);
    const nlohmann::json doc = ScanAndSave(dir, target, label);
    ASSERT_FALSE(doc.empty());
    EXPECT_EQ(doc.at("target"), target.string());
    EXPECT_EQ(doc.at("total_sectors"), reference.at("total_sectors"));
    EXPECT_EQ(doc.at("read_errors"), 0);
    EXPECT_EQ(doc.at("entries"), reference.at("entries"));
    ASSERT_EQ(doc.at("saved").size(), reference.at("saved").size());
    for (std::size_t i = 0; i < doc.at("saved").size(); ++i) {
      EXPECT_EQ(doc["saved"][i].at("sha256"), reference["saved"][i].at("sha256"));
      EXPECT_EQ(doc["saved"][i].at("bytes"), reference["saved"][i].at("bytes"));
    }
  }
}

TEST(ImageFormatsCli, AMissingSegmentOrADamagedChunkIsToldWithItsReason) {
  TempDir dir;
  const fs::path raw = MakeSample(dir);
  fs::create_directories(dir.path() / "split");
  Split(raw, (dir.path() / "split/disk.").string(), "5M", "");
  fs::remove(dir.path() / "split/disk.ab");
  const CliRun holed = RunCli("scan " + Quoted(dir.path() / "split/disk.aa"), dir);
  EXPECT_EQ(holed.status, 1);
  EXPECT_EQ(holed.err, "rozodo-cli: a segment of the image is missing: " +
                           (dir.path() / "split/disk.ab").string() + "\n");

  if (!EwfBuiltIn()) {
    // The whole signature (its last byte is a zero) and sectors behind it.
    const std::string e01 = std::string("EVF\x09\x0D\x0A\xFF\x00", 8) + std::string(4096, '\0');
    const CliRun refused = RunCli("scan " + Quoted(dir.Write("x.E01", e01)), dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("this build of rozodo cannot read"), std::string::npos)
        << refused.err;
    return;
  }
  fs::create_directories(dir.path() / "ewf");
  const fs::path first = Acquire(raw, dir.path() / "ewf/disk", "-c none -S 1MiB");
  const std::vector<fs::path> segments = EwfSegments(first);
  ASSERT_GE(segments.size(), 10u);
  // The seventh segment's stored data, flipped: the chunk there no longer matches its checksum.
  {
    std::fstream file(segments[6], std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(400000);
    file.write("\xFF\x00\xFF\x00\xFF\x00\xFF\x00", 8);
  }
  const CliRun damaged = RunCli("scan --json " + Quoted(first), dir);
  EXPECT_EQ(damaged.status, 0) << "a scan that met a bad chunk still completes";
  const auto doc = nlohmann::json::parse(damaged.out);
  // Every sector of the damaged chunk fails on its own; nothing else does.
  EXPECT_EQ(doc.at("unreadable_sectors"), 64);
  EXPECT_GE(doc.at("read_errors"), 1);
  const auto& why = doc.at("read_error");
  EXPECT_EQ(why.at("kind"), "checksum_mismatch");
  const auto position = why.at("position").get<std::uint64_t>();
  EXPECT_EQ(why.at("text"), "damaged image " + first.string() + ": the data at byte " +
                                std::to_string(position) + " does not match its stored checksum");
  EXPECT_GT(position, 6u << 20) << "past the sixth segment";
  // The reads go on behind the damaged chunk: every archive is found as on the raw image.
  std::vector<std::int64_t> starts;
  for (const auto& entry : doc.at("entries")) starts.push_back(entry.at("start_sector"));
  EXPECT_EQ(starts, (std::vector<std::int64_t>{2048, 6000, 30001, 52000}));
  const CliRun table = RunCli("scan " + Quoted(first), dir);
  EXPECT_NE(table.err.find("reads failed (damaged image " + first.string()), std::string::npos)
      << table.err;

  fs::remove(segments[8]);
  const CliRun missing = RunCli("scan " + Quoted(first), dir);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "rozodo-cli: a segment of the image is missing: " + segments[8].string() + "\n");
}

}  // namespace
}  // namespace rozodo::testing
