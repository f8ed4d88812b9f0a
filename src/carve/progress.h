#pragma once
// What the progress bar and the percent label show for a scan position.
#include <cstdint>
#include <string>

namespace rozodo::carve {

struct ProgressView {
  int bar = 0;
  std::string label;
};

// Shortest decimal text of a value already rounded to two decimals: 33.33, 12.5, 100, 0.
std::string PercentText(double rounded);

// Bar and label for `currentSector` of `totalSectors`: the percentage rounded to two decimals
// (halves away from zero) with "%", or "完成" once it passes 100. A volume of unknown size
// (0 sectors) shows an empty bar and no label.
ProgressView ProgressFor(std::int64_t currentSector, std::int64_t totalSectors);
// Bar and label while the deep pass runs after the scan: its fraction done, rounded as the
// scan's. The front ends say elsewhere that the bar has started over for the deep pass.
ProgressView DeepProgressFor(double fraction);

}  // namespace rozodo::carve
