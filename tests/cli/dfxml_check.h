#pragma once
// The DFXML checker (tests/cli/check_dfxml.py) run on a report, for the tests of --dfxml.
#include <filesystem>
#include <string>
#include <vector>

#include "support/host_shell.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace rozodo::testing {

// Runs the checker on `report` for a scan of `target`, whose bytes are those of `raw`.
// Extra checker arguments in `more`, one word each. Returns its exit status; its findings go to
// the test log. The texts the report must hold go in a file of arguments, so that they reach
// the checker as the program wrote them (under Wine, paths on the command line are rewritten
// into the build machine's form).
inline int CheckReport(const TempDir& dir, const std::filesystem::path& report,
                       const std::string& scanJson, const std::filesystem::path& raw,
                       const std::string& target, const std::vector<std::string>& more,
                       const std::filesystem::path& savedFolder = {}) {
  const std::filesystem::path json = dir.Write("scan.json", scanJson);
  std::string words = "--target\n" + target + "\n";
  for (const std::string& word : more) words += word + "\n";
  const std::filesystem::path arguments = dir.Write("checker-arguments.txt", words);
  const std::string command = "python3 '" + std::string(ROZODO_SOURCE_DIR) +
                              "/tests/cli/check_dfxml.py' " + Quoted(report) + " " + Quoted(json) +
                              " --image " + Quoted(raw) + " --version " ROZODO_PROJECT_VERSION +
                              " '@" + arguments.string() + "'" +
                              (savedFolder.empty() ? "" : " --saved-folder " + Quoted(savedFolder));
  return HostShell(command);
}

}  // namespace rozodo::testing
