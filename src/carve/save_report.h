#pragma once
// What a save did, file by file: worded by the front end for the message box the save ends
// with (WindowPort::DescribeSaveEnd), and handed to callers that report more (the command
// line).
#include <cstdint>
#include <string>
#include <vector>

#include "carve/output/save_problem.h"

namespace rozodo::carve {

struct SavedFile {
  std::string path;
  std::uint64_t bytesWritten = 0;  // bytes now under `path`; 0 when the file was not saved
  // Written as zeros: unreadable, left untried once a bad area had cost what it may, or past
  // the volume's end.
  std::int64_t unreadableSectors = 0;
  SaveProblem problem;      // why the file was not saved; none when it was
  std::int32_t entry = -1;  // the list index of the entry saved

  bool saved() const { return !problem; }
};

struct SaveReport {
  std::string destination;
  std::vector<SavedFile> files;  // one per checked entry, in list order
  bool interrupted = false;      // the window closed before every entry was visited
  bool declined = false;         // the user chose not to save into that directory

  int failedCount() const;
  int incompleteCount() const;  // saved, but with sectors written as zeros
  bool complete() const {
    return !interrupted && !declined && failedCount() == 0 && incompleteCount() == 0;
  }
};

}  // namespace rozodo::carve
