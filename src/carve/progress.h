#pragma once
// What the progress bar and the percent label show for a scan position: the bar's position
// and the label's readout, which the front end words.
#include <cstdint>
#include <string>

#include "carve/window_port.h"

namespace rozodo::carve {

struct ProgressView {
  int bar = 0;
  PercentReadout readout;
};

// Shortest decimal text of a value already rounded to two decimals: 33.33, 12.5, 100, 0. The
// front ends word a percentage with it.
std::string PercentText(double rounded);

// Bar and readout for `currentSector` of `totalSectors`: the percentage rounded to two decimals
// (halves away from zero), or done once it passes 100. A volume of unknown size (0 sectors)
// shows an empty bar and no readout.
ProgressView ProgressFor(std::int64_t currentSector, std::int64_t totalSectors);
// Bar and readout while the deep pass runs after the scan: its fraction done, rounded as the
// scan's. The front ends say elsewhere that the bar has started over for the deep pass.
ProgressView DeepProgressFor(double fraction);

}  // namespace rozodo::carve
