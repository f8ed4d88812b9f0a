#pragma once
// The window's fixed texts besides the help text. UTF-8.
#include <string>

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

}  // namespace rozodo::shell
