#pragma once
// A file that replaces whatever has its name only once it is complete: the bytes go to a
// temporary file in the same directory, which is flushed to the disk and then renamed over
// the final name. A failed or abandoned write removes the temporary file and leaves an earlier
// file of that name as it was; no truncated file ever stands under the final name.
#include <cstdint>
#include <string>

#include "carve/output/save_problem.h"
#include "core/byte_buffer.h"

namespace rozodo::carve {

class ReplacingFile {
 public:
  explicit ReplacingFile(std::string finalPath);
  ~ReplacingFile();  // discards the temporary file unless Commit succeeded
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Each returns false once something failed; problem() then tells what.
  bool Open();
  bool Write(core::ByteView bytes);
  bool Commit();
  const SaveProblem& problem() const { return problem_; }

 private:
  bool Fail(SaveProblemKind kind, int errorNumber);
  void Discard();

  std::string finalPath_;
  std::string tempPath_;
  std::intptr_t file_ = -1;  // a descriptor, or a HANDLE on Windows
  SaveProblem problem_;
};

}  // namespace rozodo::carve
