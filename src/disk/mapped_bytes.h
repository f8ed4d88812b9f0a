#pragma once
// Bytes of an image file seen in place, through a mapping of the file's own pages, instead of
// copied into a buffer of ours. A scan of an image whose pages are all in the page cache spends
// most of its time copying them; searching them where they lie costs a fraction of that.
#include <memory>

#include "core/byte_buffer.h"
#include "disk/disk_error.h"

namespace rozodo::disk {

class MappedBytes {
 public:
  virtual ~MappedBytes() = default;

  // The bytes; valid as long as this object lives.
  virtual core::ByteView bytes() const = 0;
  // The file changed under the mapping (shrunk by another program, or a page that had to be
  // read again failed): from then on the bytes read as zeros instead of ending the process,
  // and whatever was found in them cannot be trusted. `error` tells what it means for a read.
  virtual bool lost() const = 0;
  virtual DiskError lostError() const = 0;
};

using MappedBytesPtr = std::shared_ptr<const MappedBytes>;

}  // namespace rozodo::disk
