#pragma once
// An unattended run of the window, chosen by environment variables (none is part of the
// library's interface):
//   ROZODO_IMAGE=disk.img      attaches the image at start and selects it;
//   ROZODO_SNAPSHOT=out.png    then scans, selects the last entry found so its member names
//                              show, writes the window's picture to out.png and closes the
//                              window. Message boxes are answered without showing.
#include "shell/session.h"

namespace rozodo::shell {

WindowRun RunFromEnvironment();

}  // namespace rozodo::shell
