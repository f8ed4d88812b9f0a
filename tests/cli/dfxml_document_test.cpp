// The DFXML writer on its own: a file put together from several fragments is one fileobject
// with a byte run per fragment, each at its place in the file.
#include <gtest/gtest.h>

#include <string>

#include "cli/dfxml_report.h"

namespace rozodo::cli {
namespace {

TEST(DfxmlDocument, AFileOfSeveralFragmentsHasARunForEach) {
  FileObject file;
  file.filename = "10000007-(3KB).ZIP";
  file.byteRuns = ByteRunsOf({{4096, 5120}, {1048576, 1049088}, {8192, 9728}});
  file.filesize = 3072;
  DfxmlRun run;
  run.imageFilename = "disk.E01";
  const std::string xml = DfxmlDocument(run, {file});
  const std::string runs =
      "<byte_runs>\n"
      "      <byte_run offset=\"0\" img_offset=\"4096\" len=\"1024\"/>\n"
      "      <byte_run offset=\"1024\" img_offset=\"1048576\" len=\"512\"/>\n"
      "      <byte_run offset=\"1536\" img_offset=\"8192\" len=\"1536\"/>\n"
      "    </byte_runs>";
  EXPECT_NE(xml.find(runs), std::string::npos) << xml;
  EXPECT_NE(xml.find("<filesize>3072</filesize>"), std::string::npos);
  EXPECT_EQ(xml.find("hashdigest"), std::string::npos) << "no digests for a file not saved";
}

}  // namespace
}  // namespace rozodo::cli
