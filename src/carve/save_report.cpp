/*
 * Both counts are taken afresh from the file list at each call; no file enters both, since an
 * incomplete one must be saved.
 */
#include "carve/save_report.h"

#include <algorithm>

namespace rozodo::carve {

int SaveReport::failedCount() const {
  return static_cast<int>(
      std::count_if(files.begin(), files.end(), [](const SavedFile& f) { return !f.saved(); }));
}

int SaveReport::incompleteCount() const {
  return static_cast<int>(std::count_if(files.begin(), files.end(), [](const SavedFile& f) {
    return f.saved() && f.unreadableSectors > 0;
  }));
}

}  // namespace rozodo::carve
