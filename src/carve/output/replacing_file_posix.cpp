#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "carve/output/replacing_file.h"

namespace rozodo::carve {

namespace {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool ReplacingFile::Open() {
  // A hidden name beside the final one: same directory, so the rename cannot cross file systems.
  std::string pattern = DirectoryOf(finalPath_) + "/." + BaseName(finalPath_) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Fail(SaveProblemKind::kCannotCreate, errno);
  file_ = fd;
  tempPath_ = name.data();
  // mkstemp makes the file private (0600); a recovered archive is an ordinary file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return true;
}

bool ReplacingFile::Write(core::ByteView bytes) {
  if (file_ < 0) return false;
  const auto fd = static_cast<int>(file_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SaveProblemKind::kCannotWrite, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReplacingFile::Commit() {
  if (file_ < 0) return false;
  const auto fd = static_cast<int>(file_);
  if (::fsync(fd) != 0) return Fail(SaveProblemKind::kCannotWrite, errno);
  file_ = -1;
  if (::close(fd) != 0) return Fail(SaveProblemKind::kCannotWrite, errno);
  if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0)
    return Fail(SaveProblemKind::kCannotReplace, errno);
  tempPath_.clear();
  // The rename itself lives in the directory: flush it too, or a crash could undo it.
  const int dir = ::open(DirectoryOf(finalPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void ReplacingFile::Discard() {
  if (file_ >= 0) {
    ::close(static_cast<int>(file_));
    file_ = -1;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

}  // namespace rozodo::carve
