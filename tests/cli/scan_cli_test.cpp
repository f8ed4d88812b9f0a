/*
 * Runs the command-line program on small generated disk images and checks its exit status, JSON,
 * text output and saved files. Each test has its own TempDir, which holds the images it makes and
 * is also handed to RunCli. Images come from MakeSample or from a Python script run by
 * ImageMadeBy. Where a scan must succeed, its status is asserted before the JSON is parsed, so a
 * failed run shows its error text instead of a parse exception. Saved archives are checked with
 * outside tools, Python's zipfile and sha256sum, so the program is not its own judge.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/host_shell.h"
#include "support/image_files.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace rozodo::testing {
namespace {

// Runs a Python script that writes a disk image to the path it is given: `dir`/`name`.
std::filesystem::path ImageMadeBy(const std::filesystem::path& script, const TempDir& dir,
                                  const char* name) {
  auto image = dir.path() / name;
  const std::string command = "python3 " + Quoted(script) + " " + Quoted(image) + " >/dev/null";
  // An ASSERT cannot be used in a function that returns a value, so a failing script is recorded
  // here and the path is returned all the same; the caller's scan then runs on whatever the script
  // left.
  EXPECT_EQ(HostShell(command), 0);
  return image;
}

TEST(ScanCommand, ListsTheSampleArchivesAsJson) {
  TempDir dir;
  const auto image = MakeSample(dir);
  const CliRun run = RunCli("scan --json " + Quoted(image), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc.at("target"), image.string());
  EXPECT_EQ(doc.at("total_sectors"), 65536);
  EXPECT_EQ(doc.at("current_sector"), 100000);  // the first chunk boundary past the end
  EXPECT_EQ(doc.at("progress").at("bar"), 100);
  EXPECT_EQ(doc.at("progress").at("label"), "完成");
  EXPECT_EQ(doc.at("read_errors"), 0);
  EXPECT_EQ(doc.at("stopped"), false);
  EXPECT_GE(doc.at("elapsed_seconds").get<double>(), 0.0);

  // Start sectors where the sample put the archives; each extent covers its whole archive
  // (15326, 28356, 364502 and 20126 bytes) and no more than the sector it ends in.
  struct Expected {
    const char* name;
    std::int64_t start;
    std::int64_t count;
  };
  // Sector counts round up: 15326 bytes / 512 is 29.9, so 30 sectors. The size in the name is that
  // of the extent: 30 * 512 = 15360 bytes = 15 KB, and 712 * 512 = 364544 bytes = 356 KB. The
  // number in front counts up from 10000000 in list order.
  const std::vector<Expected> expected = {{"10000000-(15KB).ZIP", 2048, 30},
                                          {"10000001-(28KB).ZIP", 6000, 56},
                                          {"10000002-(356KB).ZIP", 30001, 712},
                                          {"10000003-(20KB).ZIP", 52000, 40}};
  const auto& entries = doc.at("entries");
  // Fatal, because the loop below indexes the entries by the expected list's length.
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].at("display_name"), expected[i].name);
    EXPECT_EQ(entries[i].at("start_sector"), expected[i].start);
    EXPECT_EQ(entries[i].at("sector_count"), expected[i].count);
    EXPECT_EQ(entries[i].at("checked"), true);
  }
}

TEST(ScanCommand, SavesEveryEntryAsAnArchiveThatOpensAndListsItsMembers) {
  TempDir dir;
  const auto image = MakeSample(dir);
  const auto out = dir.path() / "recovered";
  // The directory must exist before the scan: --save into a missing one is refused with status 2,
  // as the preview test checks.
  std::filesystem::create_directory(out);
  const CliRun run =
      RunCli("scan --json --preview --save " + Quoted(out) + " " + Quoted(image), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto doc = nlohmann::json::parse(run.out);

  const auto& entries = doc.at("entries");
  ASSERT_EQ(entries.size(), 4u);
  // Entries carry "members" here because of --preview. The fourth entry is the archive at sector
  // 52000.
  const auto& members = entries[3].at("members");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].at("name"), "数据/说明.txt");  // flagged UTF-8 by its writer
  // The name's stored bytes in upper-case hex, next to the decoded text, so a decoding error can
  // be told from a reading error.
  EXPECT_EQ(members[0].at("raw_hex"), "E695B0E68DAE2FE8AFB4E6988E2E747874");
  EXPECT_EQ(members[1].at("name"), "data/table.csv");
  EXPECT_EQ(entries[2].at("members").size(), 40u);

  const auto& saved = doc.at("saved");
  ASSERT_EQ(saved.size(), 4u);
  // Relies on the saved list having the same order as the entries, so that index i means the same
  // archive in both.
  for (std::size_t i = 0; i < saved.size(); ++i) {
    const std::string path = saved[i].at("path");
    EXPECT_EQ(std::filesystem::path(path).filename(),
              entries[i].at("display_name").get<std::string>());
    // Whole sectors are saved, not the archive's exact length: the first file is 30 * 512 = 15360
    // bytes for an archive of 15326, which leaves 34 bytes behind its end. zipfile still opens it
    // because it searches backwards for the end record.
    EXPECT_EQ(saved[i].at("bytes"), entries[i].at("sector_count").get<std::int64_t>() * 512);
    EXPECT_EQ(std::filesystem::file_size(path), saved[i].at("bytes").get<std::uint64_t>());
    EXPECT_EQ(saved[i].at("unreadable_sectors"), 0);
    EXPECT_EQ(saved[i].at("sha256").get<std::string>().size(), 64u);
    // What was carved is a whole archive: every member's data checks out.
    const std::string check =
        "python3 -c 'import sys,zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not "
        "None)' " +
        Quoted(path);
    // testzip returns None when every member's checksum matches, so the script exits with 0; a bad
    // member gives 1, and so does an exception on a file that is no archive.
    EXPECT_EQ(HostShell(check), 0) << path;
  }
  // sha256sum prints lower-case hex and grep is case-sensitive, so this also requires the reported
  // digest to be lower case. The pipeline's status is grep's: 0 only if the digest was found.
  const std::string sum = "sha256sum " + Quoted(saved[0].at("path").get<std::string>()) +
                          " | grep -q " + saved[0].at("sha256").get<std::string>();
  EXPECT_EQ(HostShell(sum), 0);
}

TEST(PreviewCommand, ListsTheMembersOfOneRange) {
  TempDir dir;
  const auto image = MakeSample(dir);
  // The range is the first sample archive's extent, as the scan lists it.
  const CliRun run = RunCli("preview --json --start 2048 --count 30 " + Quoted(image), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc.at("start_sector"), 2048);
  EXPECT_EQ(doc.at("sector_count"), 30);
  std::vector<std::string> names;
  for (const auto& m : doc.at("members")) names.push_back(m.at("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"readme.txt", "notes/todo.txt", "notes/done.txt"}));

  const CliRun text = RunCli("preview --start 2048 --count 30 " + Quoted(image), dir);
  EXPECT_EQ(text.out, "readme.txt\nnotes/todo.txt\nnotes/done.txt\n");
  // A negative start and a missing save directory both count as wrong usage, status 2, although
  // the image itself is readable.
  EXPECT_EQ(RunCli("preview --start -1 --count 30 " + Quoted(image), dir).status, 2);
  EXPECT_EQ(
      RunCli("scan --save " + Quoted(dir.path() / "nowhere") + " " + Quoted(image), dir).status, 2);
}

// Four archives written by Python's zipfile, each meeting a different rule: one too small to
// step over its entry within the first kilobyte, one too short, one whose sizes follow its data
// (written to a stream that cannot seek), and one whole.
std::filesystem::path MakeReasonsImage(const TempDir& dir) {
  // A stored member adds 118 bytes of headers and records to its data, so 100 bytes make a
  // 218-byte archive in one sector, 1500 make 1618 bytes in four, and 5000 make 5118 bytes in ten.
  // The fixed member date keeps the image the same on each run. The archives lie 100 sectors
  // apart, so none reaches the next.
  const auto script = dir.Write("reasons.py", R"(import io, sys, zipfile
class Stream(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def write(self, b): self.data += b; return len(b)
def archive(size, stream=False):
    out = Stream() if stream else io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        z.writestr(zipfile.ZipInfo("member.txt", (2024, 1, 1, 0, 0, 0)), b"x" * size)
    return bytes(out.data) if stream else out.getvalue()
image = bytearray(512 * 1000)
for sector, blob in ((100, archive(100)), (200, archive(1500)), (300, archive(5000, True)),
                     (400, archive(5000))):
    image[sector * 512:sector * 512 + len(blob)] = blob
open(sys.argv[1], "wb").write(image)
)");
  return ImageMadeBy(script, dir, "reasons.img");
}

TEST(ScanCommand, CountsTheReasonsAndExplainsEverySignature) {
  TempDir dir;
  const auto image = MakeReasonsImage(dir);
  const CliRun counted = RunCli("scan --json " + Quoted(image), dir);
  ASSERT_EQ(counted.status, 0) << counted.err;
  const auto doc = nlohmann::ordered_json::parse(counted.out);
  // ordered_json keeps keys in the order written and compares them in that order, so this fixes
  // the order of the reasons in the output as well as their counts.
  const auto expectedCounts = nlohmann::ordered_json::parse(
      R"({"inside_listed_archive": 0, "no_entry_stepped": 1, "single_step_not_on_record": 1,
          "too_few_sectors": 1, "scan_stopped": 0})");
  EXPECT_EQ(doc.at("rejected"), expectedCounts);
  // Candidates are listed only on request; the counts are there either way.
  EXPECT_FALSE(doc.contains("candidates"));
  ASSERT_EQ(doc.at("entries").size(), 1u);
  EXPECT_EQ(doc.at("entries")[0].at("start_sector"), 400);
  EXPECT_EQ(doc.at("entries")[0].at("completion"), "completed");

  const CliRun explained = RunCli("scan --json --explain " + Quoted(image), dir);
  ASSERT_EQ(explained.status, 0) << explained.err;
  const auto full = nlohmann::ordered_json::parse(explained.out);
  EXPECT_EQ(full.at("rejected"), expectedCounts);
  // One object for each signature, in sector order. "entry" is an index into "entries", not into
  // this list: the fourth candidate is entry 0.
  EXPECT_EQ(full.at("candidates"), nlohmann::ordered_json::parse(R"([
      {"sector": 100, "offset": 0, "outcome": "no_entry_stepped"},
      {"sector": 200, "offset": 0, "outcome": "too_few_sectors"},
      {"sector": 300, "offset": 0, "outcome": "single_step_not_on_record"},
      {"sector": 400, "offset": 0, "outcome": "listed", "entry": 0, "completion": "completed"}])"));

  const CliRun text = RunCli("scan --explain " + Quoted(image), dir);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("4 signatures met: 1 listed, 3 rejected\n"), std::string::npos)
      << text.out;
  // The runs of blanks are part of the check: they fix the column widths of the text tables.
  EXPECT_NE(text.out.find("  too_few_sectors                      1\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("           200       0  too_few_sectors\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("           400       0  entry 0 (completed)\n"), std::string::npos)
      << text.out;
  // Unlike the JSON, which keeps reasons with a count of 0, the text leaves them out.
  EXPECT_EQ(text.out.find("inside_listed_archive"), std::string::npos) << "no zero counts";
  EXPECT_EQ(text.err, "scan complete\n");
}

TEST(ScanCommand, ExplainsTheSampleSignatureBySignature) {
  // The sample's archives hold members whose headers lie in sectors of their own: each is met
  // again inside the archive listed last. The sample's byte layout depends on the zlib that
  // compressed it, so the counts are checked against the list, not against fixed numbers.
  TempDir dir;
  const auto image = MakeSample(dir);
  const CliRun run = RunCli("scan --json --explain " + Quoted(image), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto doc = nlohmann::json::parse(run.out);
  const auto& entries = doc.at("entries");
  std::int64_t inside = 0;
  std::size_t listed = 0;
  // Last sector, inclusive, of the archive listed most recently: 2048 + 30 - 1 = 2077 for the
  // first. Starting at -1 makes an "inside" candidate fail if it comes before any listed archive.
  std::int64_t lastEnd = -1;
  for (const auto& c : doc.at("candidates")) {
    const std::int64_t sector = c.at("sector");
    if (c.at("outcome") == "listed") {
      const auto& entry = entries.at(c.at("entry").get<std::size_t>());
      // The counter steps with each listed candidate, so entries must be named as 0, 1, 2 and so
      // on, with no gap or repeat.
      EXPECT_EQ(c.at("entry"), listed++);
      EXPECT_EQ(entry.at("start_sector"), sector);
      EXPECT_EQ(c.at("completion"), entry.at("completion"));
      lastEnd = sector + entry.at("sector_count").get<std::int64_t>() - 1;
    } else {
      EXPECT_EQ(c.at("outcome"), "inside_listed_archive") << sector;
      EXPECT_LE(sector, lastEnd);
      ++inside;
    }
  }
  // With the check in the loop, this proves that every entry was reached from exactly one
  // candidate.
  EXPECT_EQ(listed, entries.size());
  // A floor instead of an exact number; without it, a scan that reported no inner signatures would
  // still pass.
  EXPECT_GT(inside, 40);
  EXPECT_EQ(doc.at("rejected").at("inside_listed_archive"), inside);
}

TEST(ScanCommand, PrintsATableAndTheCompletionMessage) {
  TempDir dir;
  const auto image = MakeSample(dir);
  const CliRun run = RunCli("scan " + Quoted(image), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("4 archives found"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("10000002-(356KB).ZIP"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "scan complete\n");
  EXPECT_EQ(run.err.find('\r'), std::string::npos)
      << "no progress bar when stderr is not a terminal";
}

// Status 1 means the target could not be scanned, 2 that the command line was wrong. Each case
// also needs a telling piece of the error text, so a refusal for some other reason does not pass.
TEST(ScanCommand, RefusesBadTargetsAndUsage) {
  TempDir dir;
  struct Case {
    std::string arguments;
    int status;
    const char* says;
  };
  // The file exists but has zero length, which separates "nothing to scan" from "not found".
  const auto empty = dir.Write("empty.img", "");
  const std::vector<Case> cases = {
      {"scan " + Quoted(dir.path() / "missing.img"), 1, "missing.img"},
      {"scan " + Quoted(empty), 1, "no sectors"},
      {"scan", 2, "TARGET"},
      {"scan --no-such-option x", 2, "no-such-option"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.arguments, dir);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.arguments << "\n" << run.err;
  }
}

}  // namespace
}  // namespace rozodo::testing
