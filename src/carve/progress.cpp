/*
 * Turns a scan position or a deep-pass fraction into a bar position and a label readout, and shows
 * both through the window port. The deep pass takes precedence whenever it reports a fraction.
 */
#include "carve/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "carve/deep_run.h"
#include "carve/scan.h"

namespace rozodo::carve {

std::string PercentText(double rounded) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", rounded);
  std::string result(text);
  // Zeros are stripped only behind a point, so 12.50 becomes 12.5 and 100.00 becomes 100, while a
  // text without a point keeps its zeros.
  if (result.find('.') != std::string::npos) {
    while (result.back() == '0') result.pop_back();
    if (result.back() == '.') result.pop_back();
  }
  if (result == "-0") result = "0";
  return result;
}

ProgressView ProgressFor(std::int64_t currentSector, std::int64_t totalSectors) {
  if (totalSectors <= 0) return {0, {}};
  const double percent =
      static_cast<double>(currentSector) / (static_cast<double>(totalSectors) / 100.0);
  const double rounded = std::round(percent * 100.0) / 100.0;  // std::round: halves away from zero
  // The test uses the rounded value: 100.004 still reads as 100 percent, 100.01 as done.
  if (rounded - 100.0 > 0.0000001) return {100, PercentReadout::Done()};
  // The bar truncates the unrounded percentage, so at 99.999 it stands at 99 while the label reads
  // 100.
  return {static_cast<int>(percent), PercentReadout::Percent(rounded)};
}

ProgressView DeepProgressFor(double fraction) {
  // Clamping keeps the bar within 0 to 100; this pass never gives the done readout.
  const double percent = std::clamp(fraction, 0.0, 1.0) * 100.0;
  return {static_cast<int>(percent), PercentReadout::Percent(std::round(percent * 100.0) / 100.0)};
}

void ShowProgress(CarveContext& context) {
  const std::optional<double> deep = DeepProgress(context);
  const ProgressView view =
      deep ? DeepProgressFor(*deep)
           : ProgressFor(context.state.CurrentSector, context.state.TotalSectors);
  context.window.SetProgressPosition(view.bar);
  context.window.SetPercentLabel(context.window.DescribePercent(view.readout));
}

}  // namespace rozodo::carve
