/*
 * Runs the window for a C caller: it sets the program up, takes the disk images from the host's
 * arguments and turns standard exceptions into a line on stderr.
 */
#include "shell/entry.h"

#include <cstdio>
#include <exception>

#include "shell/host_arguments.h"
#include "shell/win32/session.h"

void RunRozodoWindow() noexcept {
  try {
    rozodo::shell::win32::Program* program = rozodo::shell::win32::SetUpProgram();
    rozodo::shell::win32::WindowRun run;
    run.images = rozodo::shell::ImagesAmong(rozodo::shell::HostArguments());
    rozodo::shell::win32::ShowMainWindow(*program, run);
  } catch (const std::exception& e) {
    // Nothing may unwind into the C caller of the export.
    std::fprintf(stderr, "rozodo: %s\n", e.what());
  }
}
