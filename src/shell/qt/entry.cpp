/*
 * Sets up the program, then shows the main window with the images found among the host's
 * arguments.
 */
#include "shell/entry.h"

#include <cstdio>
#include <exception>

#include "shell/host_arguments.h"
#include "shell/qt/session.h"

void RunRozodoWindow() noexcept {
  try {
    rozodo::shell::Program* program = rozodo::shell::SetUpProgram();
    // A null program ends the call with no message here, before the arguments are read.
    if (program == nullptr) return;
    rozodo::shell::WindowRun run;
    run.images = rozodo::shell::ImagesAmong(rozodo::shell::HostArguments());
    rozodo::shell::ShowMainWindow(*program, run);
  } catch (const std::exception& e) {
    // Nothing may unwind into the C caller of the export.
    std::fprintf(stderr, "rozodo: %s\n", e.what());
  }
}
