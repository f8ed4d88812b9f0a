// Fuzzes the deep pass over arbitrary volumes: every entry it gives must lie inside the volume,
// write exactly as many bytes as it announces, and an entry that claims to be intact must have
// lost nothing, also after its deferred check. Small bounds keep each run short; every bound
// is spent as in a real pass, so an input that makes the pass slow is a finding (scripts/fuzz.sh
// gives it a few seconds per input). Some inputs run with an index that moves into temporary
// files at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "carve/deep/entry_check.h"
#include "carve/deep/pass.h"
#include "carve/deep/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rozodo::carve;
  MemoryVolumeReader volume(rozodo::core::ByteBuffer(data, data + size));
  DeepOptions options;
  options.largestCheckedMember = std::uint64_t{1} << 22;
  options.largestWholeBuffer = std::uint64_t{1} << 20;
  options.joinTriesPerMember = 64;
  options.joinTriesInAll = 512;
  options.middlePlacesPerMember = 256;
  options.middlePlacesInAll = 2048;
  options.anchorsInAll = 1 << 14;
  if (size > 1 && (data[1] & 1) != 0) options.index.memoryBytes = 4096;
  // And the entries' members into their temporary file, for another half.
  if (size > 1 && (data[1] & 2) != 0) options.entryMemoryBytes = 0;
  // Half the inputs say the plain scan listed their first sectors.
  std::vector<KnownExtent> known;
  if (size > 0 && (data[0] & 1) != 0) known.push_back({0, 8});
  std::vector<DeepEntry> entries = DeepScan(volume, known, options);
  for (DeepEntry& e : entries) {
    CheckDeepEntry(volume, e, options);
    for (const ByteRange& f : e.fragments) {
      if (f.begin >= f.end || f.end > size) std::abort();
    }
    if (e.intact && e.health.lost != 0) std::abort();
    // An entry whose every member failed its deferred check is saved as it lies.
    if (e.health.Saved() == 0 && !e.exact) std::abort();
    BufferSink sink;
    const DeepWriteResult written = WriteDeepArchive(volume, e, sink);
    if (!written.ok || written.bytesWritten != DeepArchiveBytes(e) ||
        sink.bytes.size() != written.bytesWritten)
      std::abort();
  }
  return 0;
}
