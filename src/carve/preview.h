#pragma once
#include "carve/context.h"

namespace rozodo::carve {

// Lists the member names of the results tree's current entry in the preview tree.
void PreviewArchive(CarveContext& context);

}  // namespace rozodo::carve
