#pragma once
// A file that replaces whatever has its name only once it is complete: the bytes go to a
// temporary file in the same directory, which is flushed to the disk and then renamed over
// the final name. A failed or abandoned write removes the temporary file and leaves an earlier
// file of that name as it was; no truncated file ever stands under the final name.
#include <string>

#include "core/byte_buffer.h"

namespace rozodo::carve {

class ReplacingFile {
 public:
  explicit ReplacingFile(std::string finalPath);
  ~ReplacingFile();  // discards the temporary file unless Commit succeeded
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Each returns false once something failed; error() then tells what, for the user.
  bool Open();
  bool Write(core::ByteView bytes);
  bool Commit();
  const std::string& error() const { return error_; }

 private:
  bool Fail(const char* what, int errorNumber);
  void Discard();

  std::string finalPath_;
  std::string tempPath_;
  int fd_ = -1;
  std::string error_;
};

}  // namespace rozodo::carve
