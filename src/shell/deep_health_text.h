#pragma once
// How the window tells a deep-pass entry's health: the tooltip on its item in the results tree.
#include <string>

#include "carve/deep/findings.h"

namespace rozodo::shell {

// The tools menu's item that turns the deep pass on.
inline constexpr char kDeepRecoveryMenuText[] = "深度恢复（修复损坏的压缩包，重组碎片）";
// The status line while the deep pass runs (the progress bar shows how far it has come).
inline constexpr char kDeepPassStatusText[] =
    "扫描完成，正在深度恢复：修复损坏的压缩包，重组碎片……";

// "深度恢复的压缩包\n成员 5 个：已校验 3，未校验 1，丢失 1\n碎片 2 段：扇区 100–131，扇区 40–55"
std::string DeepHealthText(const carve::DeepSummary& entry);

}  // namespace rozodo::shell
