#pragma once
// Ctrl-C during a long operation stops it the way the window's Stop button does, instead of
// killing the process and losing what was found so far.

namespace rozodo::cli {

// Installs the SIGINT handler (once). A second Ctrl-C after the first was taken ends the
// process at once, as usual.
void CatchInterrupts();
// True once per Ctrl-C: the caller takes it and acts on it.
bool TakeInterrupt();

}  // namespace rozodo::cli
