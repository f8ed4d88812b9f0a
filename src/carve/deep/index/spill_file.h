#pragma once
// Where the deep pass's index goes once it outgrows the memory it may use: a temporary file of
// its own in the system's temporary folder (or a folder given), read and written at positions.
// The file is gone when the pass ends, is stopped or dies: on POSIX systems it is unlinked the
// moment it is made, on Windows it is made to be deleted when its handle closes. Only this
// process can open it (created exclusively, owner-only).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace rozodo::carve {

class SpillFile {
 public:
  // A new file in `directory` (the system's temporary folder when empty); nothing, and `error`
  // says where and the system's reason, when it cannot be made. Errors are values of that kind
  // too: the folder and the system's reason, which the front ends word.
  static std::unique_ptr<SpillFile> Create(const std::string& directory, std::string& error);
  virtual ~SpillFile() = default;
  // Whole writes and reads or failures; `error()` then tells why.
  virtual bool WriteAt(std::uint64_t at, const void* bytes, std::size_t count) = 0;
  virtual bool ReadAt(std::uint64_t at, void* bytes, std::size_t count) = 0;
  // Several threads may read one file at once: the reason is kept under a lock.
  std::string error() const {
    const std::lock_guard lock(errorMutex_);
    return error_;
  }

 protected:
  void Fail(std::string reason) {
    const std::lock_guard lock(errorMutex_);
    error_ = std::move(reason);
  }

 private:
  mutable std::mutex errorMutex_;
  std::string error_;
};

}  // namespace rozodo::carve
