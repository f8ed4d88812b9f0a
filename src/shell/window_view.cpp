/*
 * Answers the window port's requests for wording by passing each argument on to one of the shell's
 * text functions and returning its string unchanged; no view state is read.
 */
#include "shell/window_view.h"

#include "shell/error_words.h"
#include "shell/window_texts.h"

namespace rozodo::shell {

// ScanEndText uses the same function, so an open error reads alike in both places.
std::string WindowView::DescribeDiskError(const disk::DiskError& error) {
  return DiskErrorText(error);
}

std::string WindowView::DescribeSaveProblem(const carve::SaveProblem& problem) {
  return SaveProblemText(problem);
}

std::string WindowView::DescribeScanButton(carve::ScanButtonOffer offer) {
  return ScanButtonText(offer);
}

std::string WindowView::DescribePercent(const carve::PercentReadout& readout) {
  return PercentLabelText(readout);
}

std::string WindowView::DescribeScanEnd(const carve::ScanReport& report) {
  return ScanEndText(report);
}

std::string WindowView::DescribeSaveEnd(const carve::SaveReport& report) {
  return SaveEndText(report);
}

std::string WindowView::DescribeEndTitle() { return EndTitleText(); }

}  // namespace rozodo::shell
