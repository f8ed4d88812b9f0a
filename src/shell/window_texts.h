#pragma once
// The window's fixed texts besides the help text, and its words for what the engine reports:
// the scan button's captions, the percent label, the message boxes a scan and a save end with.
// UTF-8.
#include <string>

#include "carve/window_port.h"

namespace rozodo::shell {

inline constexpr char kProductName[] = "Rozodo ZIP恢复";
inline constexpr char kProductVersion[] = "v1.4";

// "Rozodo ZIP恢复 v1.4"
std::string WindowCaption();
// The destination box's prompt, also the title of its directory dialog.
std::string DestinationPrompt();
// The question before saving into `directory` on the scanned volume `letter`.
std::string SaveOntoScannedVolumeQuestion(const std::string& directory, char letter);
// The status line after a save: how many files went where.
std::string SavedFilesText(int count, const std::string& directory);
// What "关于" shows: the product, its version and its licence.
std::string AboutText();

// "扫描" and "停止".
std::string ScanButtonText(carve::ScanButtonOffer offer);
// "33.33%", "完成" once the scan has gone past the volume's end, "" for no readout.
std::string PercentLabelText(const carve::PercentReadout& readout);
// "扫描完成", followed by why the volume could not be scanned or how many reads failed, and
// by what the deep pass added when it ran.
std::string ScanEndText(const carve::ScanReport& report);
// "保存完成", followed, when something went wrong, by the files that were not saved (and why)
// and those saved with unreadable sectors.
std::string SaveEndText(const carve::SaveReport& report);
// The title of both: "完成".
std::string EndTitleText();

}  // namespace rozodo::shell
