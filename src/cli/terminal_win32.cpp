/*
 * Asks the C runtime about the descriptor behind stderr.
 */
#include <io.h>

#include <cstdio>

#include "cli/terminal_window.h"

namespace rozodo::cli {

bool StandardErrorIsTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }

}  // namespace rozodo::cli
