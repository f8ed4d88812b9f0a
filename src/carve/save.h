#pragma once
#include "carve/context.h"

namespace rozodo::carve {

// Asks for a directory and copies every checked entry's sectors into a file named after it.
void SaveCheckedArchives(CarveContext& context);

}  // namespace rozodo::carve
