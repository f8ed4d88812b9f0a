#pragma once
// What the export runs, declared outside the rozodo namespace: the export's own name is
// `rozodo`, which C++ does not allow beside a namespace of that name in one file.

// Sets the program up on the first call, then shows a fresh main window modally and returns
// when it has been closed. Never throws.
void RunRozodoWindow() noexcept;
