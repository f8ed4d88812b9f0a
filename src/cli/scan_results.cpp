/*
 * Reads the window's list by index for member names, and turns the report of a single save run
 * into rows with digests. Rows keep the order of the list or the report.
 */
#include "cli/scan_results.h"

#include <utility>

#include "carve/save.h"
#include "cli/file_digest.h"

namespace rozodo::cli {

std::vector<std::vector<Member>> PreviewEveryEntry(carve::CarveContext& context,
                                                   carve::HeadlessWindow& window,
                                                   std::size_t count) {
  std::vector<std::vector<Member>> members;
  members.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    members.push_back(PreviewEntry(context, window, static_cast<int>(k)));
  }
  return members;
}

std::vector<SavedOutput> SaveEveryEntry(carve::CarveContext& context, TerminalWindow& window,
                                        const std::string& directory) {
  // The save call is not given the directory, so the window has to hold it first.
  window.destination = directory;
  const carve::SaveReport report = carve::SaveCheckedArchivesReported(context);
  window.FinishProgressLine();
  std::vector<SavedOutput> saved;
  saved.reserve(report.files.size());
  for (const carve::SavedFile& file : report.files) {
    SavedOutput out{file, {}, {}};
    // A file that was not saved, or whose digests could not be made, keeps its row with empty
    // digests.
    if (file.saved()) {
      if (std::optional<FileDigests> digests = DigestsOfFile(file.path)) {
        out.sha256 = std::move(digests->sha256);
        out.md5 = std::move(digests->md5);
      }
    }
    saved.push_back(std::move(out));
  }
  return saved;
}

}  // namespace rozodo::cli
