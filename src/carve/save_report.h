#pragma once
// What a save did, file by file: shown to the user in the completion message and handed to
// callers that report more (the command line).
#include <cstdint>
#include <string>
#include <vector>

namespace rozodo::carve {

struct SavedFile {
  std::string path;
  std::uint64_t bytesWritten = 0;      // bytes now under `path`; 0 when the file was not saved
  std::int64_t unreadableSectors = 0;  // written as zeros: unreadable, or past the volume's end
  std::string error;                   // why the file was not saved; empty when it was

  bool saved() const { return error.empty(); }
};

struct SaveReport {
  std::string destination;
  std::vector<SavedFile> files;  // one per checked entry, in list order
  bool interrupted = false;      // the window closed before every entry was visited

  int failedCount() const;
  int incompleteCount() const;  // saved, but with sectors written as zeros
  bool complete() const { return !interrupted && failedCount() == 0 && incompleteCount() == 0; }
};

// "保存完成", followed, when something went wrong, by the files that were not saved (and why)
// and those saved with unreadable sectors.
std::string SaveMessageText(const SaveReport& report);

}  // namespace rozodo::carve
