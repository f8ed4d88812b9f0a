#pragma once
// The deep pass as part of the operations: the scan runs it over the volume the plain scan has
// just searched and lists its entries after the plain ones, numbered on, in the same name form;
// the save writes an entry of it from what it found, and the preview lists its members. The
// operations call it through these functions, whose types are the plain path's own, so that
// they include nothing of the deep pass.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "carve/context.h"
#include "carve/output/replacing_file.h"
#include "carve/read/volume_reader.h"
#include "carve/result_list.h"
#include "carve/save_report.h"
#include "core/byte_buffer.h"

namespace rozodo::carve {

// The selected volume's bytes, as the deep pass reads them (OpenVolumeReader for the
// context's volume).
std::unique_ptr<DeviceVolumeReader> OpenDeepVolume(CarveContext& context);

// Whether the user asked for the deep pass after the plain scan.
bool DeepRecoveryChosen(const CarveContext& context);
// How far a running deep pass has come (0..1); nothing while none runs.
std::optional<double> DeepProgress(const CarveContext& context);
// Forgets what the deep pass found for the entries of the last list (a new scan starts).
void ForgetDeepEntries(CarveContext& context);
// The exact length of the archive the plain entry at `startSector` holds (its file is that, and
// the rest of its last sector), where the deep pass found the archive whole there.
std::optional<std::uint64_t> ListedArchiveBytes(const CarveContext& context,
                                                std::int64_t startSector);

// At a scan's start, when the deep pass is chosen: its index is then built from the chunks the
// scan reads, beside the scan's search. A feed of an earlier scan is stopped first.
void StartDeepIndexing(CarveContext& context);
// The chunk at `firstSector` as the scan read it, for the deep pass's index (the sectors past the
// volume's end are left out). Its bytes must stay valid until DeepIndexingCaughtUp is true.
void IndexChunkForDeepPass(CarveContext& context, std::int64_t firstSector, core::ByteView bytes);
// Whether the deep pass's indexing is through with the chunk given last, waiting up to the
// context's chunk wait; true when no indexing runs.
bool DeepIndexingCaughtUp(CarveContext& context);
// Ends the indexing for the scan the context runs (a Stop, a close, a scan without deep pass).
void StopDeepIndexing(CarveContext& context);

struct DeepPassResult {
  // Entries listed; nothing when the pass was stopped (or its entries could not be listed).
  std::optional<int> added;
  std::vector<std::string> cutShort;  // the bounds the pass ran out of (DeepLimitName)
  std::string failure;                // why the pass could not go on, when it could not
};

// Runs the deep pass over the context's volume on its own thread, leaving out the extents the
// list holds, with the index the scan's chunks gave. `goOn` is called before every wait for it
// (a wait lasts up to the context's chunk wait) and lets window events through; when it
// returns false the run is stopped, ends in the background, and what it finds is dropped. When
// the run ended, its entries are listed if `mayList` allows.
DeepPassResult RunDeepPass(CarveContext& context, const std::function<bool()>& goOn,
                           const std::function<bool()>& mayList);

// Whether the entry at `index` is one the deep pass added.
bool IsDeepEntry(const CarveContext& context, std::int32_t index);
// Writes the deep entry at `index` (its rebuilt archive, or the intact one as it lies) through
// `file` and commits it; `saved` gets its problem or its bytes. The volume is tried first, so
// that an unopened one saves no zeros; members the pass left unchecked are checked first (one
// that fails is left out, and the archive is saved rebuilt).
void SaveDeepEntry(CarveContext& context, std::int32_t index, const ResultEntry& entry,
                   ReplacingFile& file, SavedFile& saved);
// Appends the members the saved file of the deep entry at `index` holds to the preview; they
// are known without a read, unless the pass left their check to now.
void PreviewDeepEntry(CarveContext& context, std::int32_t index);

}  // namespace rozodo::carve
