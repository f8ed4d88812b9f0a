#include "carve/walk/preview_walk.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "carve/zip/format.h"
#include "carve/zip/local_header.h"
#include "core/constants.h"

namespace rozodo::carve {

namespace {

// The header at `position` with its name and extra field, as far as the range holds them.
core::ByteBuffer HeaderBytes(RangeReader& range, std::uint64_t position) {
  core::ByteBuffer bytes(kLocalHeaderFixedBytes);
  bytes.resize(range.Read(position, bytes));
  if (const std::optional<LocalHeader> fixed = ReadLocalHeader(bytes)) {
    bytes.resize(kLocalHeaderFixedBytes + fixed->nameLength + fixed->extraLength);
    const std::span<std::uint8_t> rest = std::span(bytes).subspan(kLocalHeaderFixedBytes);
    bytes.resize(kLocalHeaderFixedBytes + range.Read(position + kLocalHeaderFixedBytes, rest));
  }
  return bytes;
}

bool LocalHeaderAt(RangeReader& range, std::uint64_t position) {
  std::array<std::uint8_t, 4> bytes{};
  return range.Read(position, bytes) == bytes.size() &&
         SignatureAt(bytes, 0) == kLocalHeaderSignature;
}

}  // namespace

std::uint64_t FindFirstHeader(RangeReader& range) {
  std::array<std::uint8_t, core::kSectorWindowBytes> head{};
  const std::size_t n = range.Read(0, head);
  const std::optional<std::size_t> hit =
      FindSignature(core::ByteView(head.data(), n), kLocalHeaderSignature);
  return hit.value_or(0);
}

void WalkMemberNames(RangeReader& range, std::uint64_t position,
                     const std::function<void(core::ByteView name, bool utf8)>& list) {
  for (bool first = true; first || LocalHeaderAt(range, position); first = false) {
    const core::ByteBuffer bytes = HeaderBytes(range, position);
    const std::optional<LocalHeader> header = ReadLocalHeader(bytes);
    if (!header) {
      // Fewer than 30 bytes left: the name would begin past the end, so it is empty, and
      // any step reaches past the end too. The flags count as far as they are there.
      list({}, (CutLocalHeaderFlags(bytes) & kFlagUtf8Name) != 0);
      return;
    }
    const core::ByteView stored =
        core::ByteView(bytes)
            .subspan(kLocalHeaderFixedBytes)
            .first(
                std::min<std::size_t>(header->nameLength, bytes.size() - kLocalHeaderFixedBytes));
    const core::ByteView name = stored.first(static_cast<std::size_t>(
        std::find(stored.begin(), stored.end(), std::uint8_t{0}) - stored.begin()));
    list(name, (header->flags & kFlagUtf8Name) != 0);

    // The fields are unsigned, so a step is at least 30 bytes. The guards keep that true
    // should the decoding ever change, since the walk must never list the same header again,
    // and end a walk whose next position cannot be held in 64 bits (a ZIP64 size of garbage).
    const std::uint64_t step = header->EntryLength();
    if (step == 0 || step < header->compressedSize ||
        step > std::numeric_limits<std::uint64_t>::max() - position) {
      return;
    }
    position += step;
  }
}

}  // namespace rozodo::carve
