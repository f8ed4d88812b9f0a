/*
 * Turns one stat call, which follows symbolic links, into a stamp of the regular file reached.
 */
#include <sys/stat.h>

#include "disk/image/file_stamp.h"

namespace rozodo::disk {

std::optional<FileStamp> StampOfFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  // In nanoseconds: 2 s and 5 ns give 2000000005, and the cast keeps the product 64 bits wide.
  stamp.modified =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.file = static_cast<std::uint64_t>(st.st_ino);
  return stamp;
}

}  // namespace rozodo::disk
