/*
 * Turns one scan readout into the status sentence: the phase picks the wording, and three small
 * helpers format speed, sizes and the found count so the running, stopped and finished sentences
 * write them alike. Nothing is kept here between calls.
 */
#include "shell/scan_readout_text.h"

#include <charconv>
#include <iterator>

#include "shell/drive_list.h"

namespace rozodo::shell {

namespace {

std::string Speed(double bytesPerSecond) {
  // A rate of zero or less prints dashes in place of a number.
  if (bytesPerSecond <= 0) return "-- MB/s";
  char text[32];
  // to_chars ignores the locale, so the decimal mark stays a point: 29884416 / 1048576 = 28.5
  // prints as "28.5".
  const auto end = std::to_chars(std::begin(text), std::end(text), bytesPerSecond / 1048576.0,
                                 std::chars_format::fixed, 1)
                       .ptr;
  // to_chars writes no terminating zero; the pointer it returned marks the end.
  return std::string(text, end) + " MB/s";
}

std::string Sizes(const carve::ScanReadout& readout) {
  return SizeText(static_cast<std::uint64_t>(readout.bytesDone)) + " / " +
         SizeText(static_cast<std::uint64_t>(readout.totalBytes));
}

std::string Found(int found) { return "找到 " + std::to_string(found) + " 个"; }

}  // namespace

std::string ScanStatusText(const carve::ScanReadout& readout) {
  constexpr char kGap[] = "  ";
  switch (readout.phase) {
    case carve::ScanReadout::Phase::kIdle:
      return {};
    case carve::ScanReadout::Phase::kRunning:
      return "已扫描 " + Sizes(readout) + kGap + Speed(readout.bytesPerSecond) + kGap + "已用 " +
             carve::ClockText(readout.elapsedSeconds) + kGap + "剩余 " +
             (readout.secondsLeft ? carve::ClockText(*readout.secondsLeft) : "--:--") + kGap +
             Found(readout.found);
    case carve::ScanReadout::Phase::kStopped:
      return "扫描已停止：停在扇区 " + std::to_string(readout.sectorsDone) + "（" + Sizes(readout) +
             "）" + kGap + "用时 " + carve::ClockText(readout.elapsedSeconds) + kGap +
             Found(readout.found);
    case carve::ScanReadout::Phase::kFinished:
      return "扫描完成：" + SizeText(static_cast<std::uint64_t>(readout.totalBytes)) + kGap +
             "用时 " + carve::ClockText(readout.elapsedSeconds) + kGap + "平均 " +
             Speed(readout.bytesPerSecond) + kGap + Found(readout.found);
  }
  // Each case above returns, so only a phase value outside them gets here.
  return {};
}

}  // namespace rozodo::shell
