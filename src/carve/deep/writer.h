#pragma once
// Writing a deep entry as a file: an intact or exactly reassembled archive byte for byte, its
// fragments one after the other; otherwise the members' local records byte for byte as they lie
// in the fragments, then a new central directory and end record (ZIP64 where the sizes, offsets
// or count need it), so any ZIP reader opens it.
#include <cstdint>

#include "carve/deep/findings.h"
#include "carve/output/replacing_file.h"
#include "carve/read/volume_reader.h"
#include "core/byte_buffer.h"

namespace rozodo::carve {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(core::ByteView bytes) = 0;
};

class BufferSink : public ByteSink {
 public:
  bool Write(core::ByteView bytes) override {
    this->bytes.insert(this->bytes.end(), bytes.begin(), bytes.end());
    return true;
  }
  core::ByteBuffer bytes;
};

// The atomic save path: the file replaces its name only once it is complete.
class ReplacingFileSink : public ByteSink {
 public:
  explicit ReplacingFileSink(ReplacingFile& file) : file_(file) {}
  bool Write(core::ByteView bytes) override { return file_.Write(bytes); }

 private:
  ReplacingFile& file_;
};

struct DeepWriteResult {
  bool ok = false;
  std::uint64_t bytesWritten = 0;
  std::uint64_t unreadableBytes = 0;  // read as zeros from the volume
};

// The central directory and end records that follow the members' local records.
core::ByteBuffer RebuiltDirectory(const DeepEntry& entry);
// Bytes of the saved file, known before it is written (for the entry's name).
std::uint64_t DeepArchiveBytes(const DeepEntry& entry);

DeepWriteResult WriteDeepArchive(VolumeReader& volume, const DeepEntry& entry, ByteSink& sink);

}  // namespace rozodo::carve
