// The library's one export, `rozodo`. Everything else in the library is hidden.
#include "shell/entry.h"

#ifdef _WIN32
#define ROZODO_EXPORT __declspec(dllexport)
#else
#define ROZODO_EXPORT __attribute__((visibility("default")))
#endif

extern "C" ROZODO_EXPORT void rozodo() { RunRozodoWindow(); }
