// The scan's JSON written entry by entry (a list of a hundred thousand entries is never held as
// one document) must be the very bytes the whole document dumps to.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/scan_output.h"

namespace rozodo::testing {
namespace {

// Builds one made-up scan result per case, then compares its streamed and dumped text as strings,
// so spacing and key order count too. The quotes, Chinese label and control byte in it bring
// escaping into the comparison.
cli::ScanSummary Summary(std::size_t entries, bool deep, bool saved) {
  cli::ScanSummary s;
  s.target = "disk \"1\".img";
  s.totalSectors = 65536;
  s.currentSector = 100000;
  s.progressBar = 100;
  s.progressLabel = "完成";
  s.elapsedSeconds = 0.1234;
  s.deep = deep;
  // Static because deepEntries keeps a pointer to it, which must stay valid after the summary is
  // returned.
  static carve::DeepSummary found = [] {
    carve::DeepSummary e;
    e.fragments = {{1024, 4096}, {8192, 9000}};
    e.health.listed = 3;
    e.health.verified = 2;
    e.health.lost = 1;
    e.exact = false;
    return e;
  }();
  for (std::size_t i = 0; i < entries; ++i) {
    s.entries.push_back({"1000000" + std::to_string(i) + "-(3KB).ZIP", i % 2 == 0,
                         static_cast<std::int64_t>(2048 + 8 * i), 6});
    // Keeps deepEntries parallel to entries: with 5 entries, indexes 0 to 3 get null and 4 gets
    // the details.
    if (deep) s.deepEntries.push_back(i == entries - 1 ? &found : nullptr);
  }
  if (deep) {
    s.deepAdded = 1;
    s.deepCutShort = {"join_tries"};
  }
  if (saved) {
    s.saved.emplace();
    cli::SavedOutput out;
    out.file.path = "out/\x01name.zip";
    out.file.bytesWritten = 3072;
    out.sha256 = "ab";
    s.saved->push_back(out);
  }
  return s;
}

TEST(ScanJson, WrittenEntryByEntryIsTheDocumentsOwnDump) {
  struct Case {
    const char* what;
    std::size_t entries;
    bool deep;
    bool saved;
  };
  for (const Case& c : {Case{"no entry", 0, false, false}, Case{"one", 1, false, true},
                        Case{"several, deep", 5, true, true}}) {
    SCOPED_TRACE(c.what);
    const cli::ScanSummary summary = Summary(c.entries, c.deep, c.saved);
    std::ostringstream streamed;
    cli::WriteScanJson(summary, streamed);
    // Indents by 2, leaves non-ASCII text unescaped, and replaces invalid UTF-8 where the default
    // handler would throw.
    EXPECT_EQ(streamed.str(), cli::ScanJson(summary).dump(
                                  2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }
}

}  // namespace
}  // namespace rozodo::testing
