#pragma once
// Mapping the part of an open image file that lies wholly in the page cache (POSIX systems).
#include <cstdint>
#include <string>

#include "disk/mapped_bytes.h"

namespace rozodo::disk {

// The `count` bytes at `position` of the regular file open as `fd` (named `path` in errors),
// mapped read-only and faulted in, when every page of them is in the page cache now. Nothing
// when any is not, when the range reaches past the file's end, or when the mapping fails: the
// caller reads the bytes then, as it would anyway. `position` must be a multiple of the page
// size.
//
// A page can still go away while the mapping is used (the file is truncated, or a page evicted
// under memory pressure fails to come back). The access would raise SIGBUS and end the
// process; a handler set up with the first mapping puts zero pages over the mapping instead
// and marks it lost(). Signals for addresses outside our mappings go to whatever handled
// SIGBUS before.
MappedBytesPtr MapCachedFileBytes(int fd, const std::string& path, std::uint64_t position,
                                  std::uint64_t count);

}  // namespace rozodo::disk
