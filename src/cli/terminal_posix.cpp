/*
 * Asks isatty about the standard error descriptor.
 */
#include <unistd.h>

#include "cli/terminal_window.h"

namespace rozodo::cli {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

}  // namespace rozodo::cli
