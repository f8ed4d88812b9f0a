#include "carve/preview.h"

#include "carve/preview_walk.h"
#include "carve/range_reader.h"
#include "carve/result_list.h"

namespace rozodo::carve {

void PreviewArchive(CarveContext& context) {
  WindowPort& window = context.window;
  window.PreviewClear();
  // Straight to the window, not through the scan's throttled pump: these two points are rare,
  // and the first one is what draws the emptied tree.
  window.ProcessEvents();
  if (context.closing) return;

  // No current item, or a list emptied under us: the tree stays empty.
  const std::optional<ResultEntry> entry = ReadResultEntry(window, CurrentResultIndex(window));
  if (!entry) return;
  // The drive selected now; kept for the whole walk, as if the range were read here at once.
  RangeReader range(context.device, context.state.DriveLetter, entry->StartSector,
                    ChunksCovering(entry->SectorCount));
  const std::uint64_t first = FindFirstHeader(range);
  window.ProcessEvents();
  if (context.closing) return;

  WalkMemberNames(range, first,
                  [&window](core::ByteView name, bool utf8) { window.PreviewAppend(name, utf8); });
}

}  // namespace rozodo::carve
