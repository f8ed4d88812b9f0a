#pragma once
// ZIP records read whole from the volume at a position, for the few the deep pass needs in full
// (a header it joins across a cut, the names and extra fields a saved archive's directory
// holds). The records' layouts and parsers are carve/zip's.
#include <cstdint>
#include <optional>

#include "carve/read/volume_reader.h"
#include "carve/zip/central_header.h"
#include "carve/zip/format.h"
#include "carve/zip/local_header.h"
#include "core/byte_buffer.h"

namespace rozodo::carve {

// The local header at `at`, when its fields are those of a real header (PlausibleLocalRecord)
// and all of it lies inside the volume.
std::optional<LocalRecord> ReadLocalRecord(VolumeReader& volume, std::uint64_t at);
// The same checks on a header's bytes in memory (they may come from two fragments): the
// header's whole length from its 30 fixed bytes, and the header itself, `at` its position.
std::optional<std::size_t> LocalHeaderLength(core::ByteView fixed);
std::optional<LocalRecord> ParsePlausibleLocalRecord(core::ByteView bytes, std::uint64_t at);

std::optional<CentralRecord> ReadCentralRecord(VolumeReader& volume, std::uint64_t at);

}  // namespace rozodo::carve
