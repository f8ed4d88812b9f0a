// How volumes show in the drive box.
#include "shell/drive_list.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace rozodo::testing {
namespace {

TEST(DriveList, SizesInBinaryUnits) {
  // Bytes and KB show no decimals, MB and GB show one, rounded: 500107862016 / 2^30 is about
  // 465.76, shown as 465.8.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {33554432, "32.0 MB"},
      {1536ull << 20, "1.5 GB"},
      {500107862016ull, "465.8 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(shell::SizeText(bytes), text) << bytes;
}

}  // namespace
}  // namespace rozodo::testing
