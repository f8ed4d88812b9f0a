// A build without The Sleuth Kit (not found, or configured without it): no file system is read,
// and the front ends say that this build cannot.
#include "fs/file_system.h"

namespace rozodo::fs {

FsReading ReadFileSystem(disk::DevicePort& /*port*/, std::string_view /*driveLetter*/,
                         std::int64_t /*totalSectors*/) {
  FsReading reading;
  reading.problem = FsProblem::kNotInThisBuild;
  return reading;
}

std::optional<std::string> FileSystemLibraryVersion() { return std::nullopt; }

}  // namespace rozodo::fs
