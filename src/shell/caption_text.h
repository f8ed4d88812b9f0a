#pragma once
// Captions as the user reads them. Some desktops mark keyboard accelerators in every button's
// caption on their own (KDE writes "&扫描" or "扫描(&S)"); the window compares captions
// without those marks, or a scan could never start there.
#include <string>
#include <string_view>

namespace rozodo::shell {

// "&扫描" → "扫描", "扫描(&S)" → "扫描", "停&止" → "停止", "A&&B" → "A&B".
std::string CaptionWithoutAccelerators(std::string_view caption);

}  // namespace rozodo::shell
