#pragma once
// The scan readout as the window's status line words it. UTF-8.
#include <string>

#include "carve/scan_meter.h"

namespace rozodo::shell {

// Running: "已扫描 1.2 GB / 16.0 GB  28.5 MB/s  已用 0:42  剩余 8:31  找到 3 个".
// Stopped: where the scan stopped, its time and what it found; finished: the whole run.
std::string ScanStatusText(const carve::ScanReadout& readout);

}  // namespace rozodo::shell
