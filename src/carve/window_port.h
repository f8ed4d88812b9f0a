#pragma once
// The window port: every control and service of the main window that the carving operations
// touch. The Qt window implements it; so do a headless window (command line) and a scripted
// one (tests). Texts are UTF-8. The engine words nothing itself: whatever it puts on a control
// or in a message box on the window's behalf, it asks the front end to word from a value (the
// Describe calls), so every sentence the user reads has its home in the front end.
#include <cstdint>
#include <string>
#include <string_view>

#include "carve/output/save_problem.h"
#include "core/byte_buffer.h"
#include "disk/disk_error.h"

namespace rozodo::carve {

// Message box styles, as the Windows message box numbers them.
inline constexpr int kMessageInformation = 64;  // information icon, OK
inline constexpr int kMessageWarning = 48;      // exclamation icon, OK
inline constexpr int kMessageQuestionYesNo = 36;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// What the scan button offers: to start a scan, or to stop the running one. The scan compares
// the button's caption with the front end's caption for each to know which a press is.
enum class ScanButtonOffer { kScan, kStop };

// What the percent label reads: nothing (a volume of unknown size), how far the scan or the
// save has come, or that the scan has gone past the volume's end.
struct PercentReadout {
  enum class Kind { kNone, kPercent, kDone };
  Kind kind = Kind::kNone;
  double percent = 0;  // rounded to two decimals; for kPercent

  static PercentReadout Percent(double rounded) { return {Kind::kPercent, rounded}; }
  static PercentReadout Done() { return {Kind::kDone, 0}; }
};

struct ScanReport;
struct SaveReport;

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  // 按钮1, the scan button: its caption is the front end's DescribeScanButton of its offer.
  virtual std::string ScanButtonCaption() = 0;
  virtual void SetScanButtonCaption(std::string_view caption) = 0;
  // 驱动器框1, the drive box.
  virtual void SetDriveBoxEnabled(bool enabled) = 0;
  // 进度条1 (0..100) and 透明标签1, which shows the front end's DescribePercent of a readout.
  virtual void SetProgressPosition(int position) = 0;
  virtual void SetPercentLabel(std::string_view text) = 0;
  // 时钟1: 200 runs the progress display, 0 stops it.
  virtual void SetTimerInterval(int milliseconds) = 0;

  // 树型框1, the results tree: one checkable top-level item per entry.
  virtual void ResultsClear() = 0;
  virtual void ResultsAppend(std::string_view text) = 0;  // new items start unchecked
  virtual int ResultsCount() = 0;
  virtual std::string ResultsText(int index) = 0;  // "" for an index without item
  virtual bool ResultsChecked(int index) = 0;      // false for an index without item
  virtual void ResultsSetAllChecked(bool checked) = 0;
  virtual int ResultsCurrent() = 0;  // -1 when there is no current item

  // 代码编辑框1, the hidden sector store: text lines ended by "\r\n".
  virtual void SectorStoreClear() = 0;
  virtual void SectorStoreAppend(std::string_view text) = 0;
  virtual std::string SectorStoreLine(int line) = 0;  // "" for a line that is not there

  // 树型框2, the preview tree. `name` holds the member name's bytes as stored in the archive;
  // `utf8` tells that the header's flags mark it as UTF-8 (otherwise code page 936).
  virtual void PreviewClear() = 0;
  virtual void PreviewAppend(core::ByteView name, bool utf8) = 0;

  // 目录编辑框1: asks the user for a directory, then holds it.
  virtual void BrowseDestination() = 0;
  virtual std::string Destination() = 0;

  // Values in the front end's own words (the window's Chinese, the command line's English):
  // failures, the scan button's caption, the percent label, and the message boxes a scan and a
  // save end with (the scan keeps its message in its report), with the title both share.
  virtual std::string DescribeDiskError(const disk::DiskError& error) = 0;
  virtual std::string DescribeSaveProblem(const SaveProblem& problem) = 0;
  virtual std::string DescribeScanButton(ScanButtonOffer offer) = 0;
  virtual std::string DescribePercent(const PercentReadout& readout) = 0;
  virtual std::string DescribeScanEnd(const ScanReport& report) = 0;
  virtual std::string DescribeSaveEnd(const SaveReport& report) = 0;
  virtual std::string DescribeEndTitle() = 0;

  // Services.
  virtual int ShowMessage(std::string_view text, std::string_view title, int style) = 0;
  virtual void ProcessEvents() = 0;
  virtual void Wait(int milliseconds) = 0;
};

}  // namespace rozodo::carve
