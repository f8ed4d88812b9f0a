#include "shell/deep_health_text.h"

#include <algorithm>

namespace rozodo::shell {

namespace {

// A tooltip is read at a glance: the first few fragments, and how many more there are.
constexpr std::size_t kFragmentsShown = 4;

std::string SectorRangeText(const carve::SectorRange& range) {
  // The end is inclusive: first 100 and count 32 give 131. A count of 0 or less is taken as 1, so
  // it prints one sector.
  const std::int64_t last = range.first + std::max<std::int64_t>(range.count, 1) - 1;
  if (last == range.first) return "扇区 " + std::to_string(range.first);
  return "扇区 " + std::to_string(range.first) + "–" + std::to_string(last);
}

}  // namespace

std::string DeepHealthText(const carve::DeepSummary& entry) {
  const carve::DeepHealth& health = entry.health;
  std::string text = entry.intact  ? "深度恢复找到的完整压缩包"
                     : entry.exact ? "深度恢复重组的压缩包：与原文件逐字节相同"
                                   : "深度恢复修复的压缩包：目录为重建";
  text += "\n成员 " + std::to_string(health.listed) + " 个：已校验 " +
          std::to_string(health.verified) + "，未校验 " + std::to_string(health.unverified) +
          "，丢失 " + std::to_string(health.lost);
  if (health.unchecked > 0)
    text += "，" + std::to_string(health.unchecked) + " 个结构完整（保存或预览时校验数据）";
  if (health.ambiguous > 0) text += "，" + std::to_string(health.ambiguous) + " 个来源无法确定";
  const std::vector<carve::SectorRange> fragments = entry.FragmentSectors();
  text += "\n碎片 " + std::to_string(fragments.size()) + " 段";
  for (std::size_t k = 0; k < fragments.size() && k < kFragmentsShown; ++k) {
    text += (k == 0 ? "：" : "，") + SectorRangeText(fragments[k]);
  }
  if (fragments.size() > kFragmentsShown) text += "，……";
  return text;
}

}  // namespace rozodo::shell
