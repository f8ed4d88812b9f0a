#pragma once
// The scan: the scan button's handler and the progress timer's handler.
#include "carve/context.h"

namespace rozodo::carve {

// Starts a scan when the scan button offers to scan, stops the running one when it offers to
// stop.
void ScanVolume(CarveContext& context);
// Shows in the progress bar and the percent label how far the scan has come.
void ShowProgress(CarveContext& context);

// The scan's state for front ends, which never read or write the stop value themselves.
// A scan is running while the scan button offers to stop it.
bool IsScanRunning(CarveContext& context);
// Presses the scan button when a scan runs (its Stop); does nothing otherwise.
void StopScanIfRunning(CarveContext& context);
// The window is going away: every loop running inside one of its handlers returns at its next
// event point without touching a control again, and a running scan ends.
void AbandonForClose(CarveContext& context);

}  // namespace rozodo::carve
