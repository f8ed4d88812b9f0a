#pragma once
#include "carve/context.h"
#include "carve/save_report.h"

namespace rozodo::carve {

// Asks for a directory and copies every checked entry's sectors into a file named after it.
void SaveCheckedArchives(CarveContext& context);
// The same, telling the caller what became of every file.
SaveReport SaveCheckedArchivesReported(CarveContext& context);

}  // namespace rozodo::carve
