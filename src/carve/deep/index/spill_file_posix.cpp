/*
 * Backs the index's spill file with one descriptor whose name is already unlinked when the caller
 * gets it, so closing the descriptor in the destructor is what gives the disk space back. Reads
 * and writes run through one loop that goes on after short transfers and, on failure, keeps the
 * folder and the system's reason for `error()`. Each call hands its own position to pread or
 * pwrite, so concurrent readers share no file offset.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "carve/deep/index/spill_file.h"

namespace rozodo::carve {

namespace {

std::string Reason(const std::string& where, int error) {
  return where + ": " + std::strerror(error);
}

class PosixSpillFile : public SpillFile {
 public:
  PosixSpillFile(int fd, std::string where) : fd_(fd), where_(std::move(where)) {}
  ~PosixSpillFile() override { ::close(fd_); }
  // A copy would close the same descriptor twice.
  PosixSpillFile(const PosixSpillFile&) = delete;
  PosixSpillFile& operator=(const PosixSpillFile&) = delete;

  bool WriteAt(std::uint64_t at, const void* bytes, std::size_t count) override {
    // A write that moves nothing has run out of room.
    return Transfer(
        at, static_cast<const char*>(bytes), count, ENOSPC,
        [this](const char* p, std::size_t n, off_t where) { return ::pwrite(fd_, p, n, where); });
  }

  bool ReadAt(std::uint64_t at, void* bytes, std::size_t count) override {
    // Reading past the end moves nothing and sets no errno, so EIO stands in as the reason.
    return Transfer(
        at, static_cast<char*>(bytes), count, EIO,
        [this](char* p, std::size_t n, off_t where) { return ::pread(fd_, p, n, where); });
  }

 private:
  // Interrupted calls are made again; one that moves nothing fails with `nothingMoved`.
  template <class Byte, class Call>
  bool Transfer(std::uint64_t at, Byte* p, std::size_t count, int nothingMoved, Call call) {
    while (count > 0) {
      const ssize_t n = call(p, count, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Fail(Reason(where_, n < 0 ? errno : nothingMoved));
        return false;
      }
      // A short transfer resumes where it stopped: if 6000 of 10000 bytes at 4096 move, the next
      // call asks for 4000 at 10096.
      p += n;
      at += static_cast<std::uint64_t>(n);
      count -= static_cast<std::size_t>(n);
    }
    return true;
  }

  int fd_;
  std::string where_;
};

}  // namespace

std::unique_ptr<SpillFile> SpillFile::Create(const std::string& directory, std::string& error) {
  std::error_code ec;
  const std::filesystem::path folder = directory.empty() ? std::filesystem::temp_directory_path(ec)
                                                         : std::filesystem::path(directory);
  if (ec) {
    error = ec.message();
    return nullptr;
  }
  std::string pattern = (folder / "rozodo-deep-XXXXXX").string();
  // mkstemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer;
  // unlink then reads the name from it.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp creates the file exclusively, readable and writable by its owner only.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = Reason(folder.string(), errno);
    return nullptr;
  }
  ::unlink(name.data());
  return std::make_unique<PosixSpillFile>(fd, folder.string());
}

}  // namespace rozodo::carve
