// librozodo.so's one export. Everything else in the library is hidden.
#include "shell/entry.h"

extern "C" __attribute__((visibility("default"))) void rozodo() { RunRozodoWindow(); }
