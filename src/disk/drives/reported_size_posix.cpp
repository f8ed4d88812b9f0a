#include "disk/drives/reported_size.h"

namespace rozodo::disk {

// Free space belongs to a file system, which a raw reader does not look at: the size of the
// partition or image stands for it.
std::optional<std::uint64_t> VolumeReportedBytes(const DriveEntry& /*volume*/,
                                                 const SourceBytes& sourceBytes, DiskError& error) {
  return sourceBytes(error);
}

}  // namespace rozodo::disk
