#pragma once
// The scan: the scan button's handler and the progress timer's handler.
#include "carve/context.h"

namespace rozodo::carve {

// Starts a scan when the scan button reads "扫描", stops the running one when it reads "停止".
void ScanVolume(CarveContext& context);
// Shows in the progress bar and the percent label how far the scan has come.
void ShowProgress(CarveContext& context);

}  // namespace rozodo::carve
