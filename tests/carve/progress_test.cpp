/*
 * Checks how a scan position becomes a bar value and a percentage label, first through ProgressFor
 * with the window wording its readout, then through ShowProgress writing both to the window.
 */
#include "carve/progress.h"

#include <gtest/gtest.h>

#include "carve/carve_fixture.h"
#include "carve/scan.h"

namespace rozodo::carve {
namespace {

TEST(Progress, BarAndLabelFollowTheScanPosition) {
  // The bar drops the fraction, while the label rounds to two decimals without trailing zeros: 2
  // of 3 gives 66 beside 66.67%.
  const struct {
    std::int64_t current;
    std::int64_t total;
    int bar;
    const char* label;
  } cases[] = {
      {0, 1000, 0, "0%"},
      {1, 3, 33, "33.33%"},
      {2, 3, 66, "66.67%"},
      {1, 8, 12, "12.5%"},
      {1, 800, 0, "0.13%"},  // 0.125 exactly: halves go away from zero
      {200000, 200000, 100, "100%"},
      {100004, 100000, 100, "100%"},  // 100.004 rounds to 100
      {100006, 100000, 100, "完成"},  // 100.006 rounds to 100.01
      {300000, 250000, 100, "完成"},
      {55555555555, 250000, 100, "完成"},
      {0, 0, 0, ""},  // size unknown: no percentage to show
      {300000, 0, 0, ""},
  };
  testing::ScriptedWindow window;  // words the readout as the window does
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.current << " of " << c.total);
    const ProgressView view = ProgressFor(c.current, c.total);
    EXPECT_EQ(view.bar, c.bar);
    EXPECT_EQ(window.DescribePercent(view.readout), c.label);
  }
}

TEST(Progress, ShowProgressWritesTheControls) {
  // Three sectors with the position at 1 give one third, so bar and label must differ in their
  // decimals.
  testing::CarveFixture fixture(core::ByteBuffer(512 * 3));
  fixture.state.CurrentSector = 1;
  ShowProgress(fixture.context);
  EXPECT_EQ(fixture.window.progress, 33);
  EXPECT_EQ(fixture.window.percentLabel, "33.33%");
}

}  // namespace
}  // namespace rozodo::carve
