#pragma once
// Command lines that must fail, with the status and the words their failure must have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace rozodo::testing {

struct Case {
  std::string arguments;
  int status;
  std::string says;
};

inline void Expect(const std::vector<Case>& cases, const TempDir& dir,
                   const std::string& prefix = "") {
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.arguments, dir, prefix);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.arguments << "\n" << run.err;
    EXPECT_TRUE(run.out.empty()) << c.arguments << "\n" << run.out;
  }
}

}  // namespace rozodo::testing
