#include "carve/preview.h"

#include "carve/deep_run.h"
#include "carve/read/range_reader.h"
#include "carve/result_list.h"
#include "carve/walk/preview_walk.h"

namespace rozodo::carve {

void PreviewArchive(CarveContext& context) {
  WindowPort& window = context.window;
  window.PreviewClear();
  // Straight to the window, not through the scan's throttled pump: these two points are rare,
  // and the first one is what draws the emptied tree.
  window.ProcessEvents();
  if (context.closing) return;

  // No current item, or a list emptied under us: the tree stays empty.
  const std::int32_t index = CurrentResultIndex(window);
  const std::optional<ResultEntry> entry = ReadResultEntry(window, index);
  if (!entry) return;
  // An entry of the deep pass: the members its saved file holds, known without a read.
  if (IsDeepEntry(context, index)) {
    PreviewDeepEntry(context, index);
    return;
  }
  // The drive selected now; kept for the whole walk, as if the range were read here at once.
  // Around bad sectors the window processes its events after every read, and a closing
  // window ends the reading.
  RangeReader range(context.device, context.state.DriveLetter, entry->StartSector,
                    ChunksCovering(entry->SectorCount), context.rescue, [&context] {
                      context.window.ProcessEvents();
                      return !context.closing;
                    });
  const std::uint64_t first = FindFirstHeader(range);
  if (context.closing) return;
  window.ProcessEvents();
  if (context.closing) return;

  WalkMemberNames(range, first, [&context](core::ByteView name, bool utf8) {
    if (!context.closing) context.window.PreviewAppend(name, utf8);
  });
}

}  // namespace rozodo::carve
