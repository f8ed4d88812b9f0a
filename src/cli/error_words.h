#pragma once
// The command line's words for failures: every error value of the engine becomes an English
// sentence here, and nowhere else.
#include <string>

#include "carve/output/save_problem.h"
#include "disk/disk_error.h"

namespace rozodo::cli {

// "permission denied: raw access to /dev/sdb1 needs root", "no such volume: Q:", ...
std::string DiskErrorText(const disk::DiskError& error);
// "cannot create the file: No space left on device", ...
std::string SaveProblemText(const carve::SaveProblem& problem);
// The system's text for an error code: strerror on Linux, FormatMessageW on Windows.
std::string SystemErrorText(int code);
// Who may read raw devices ("root" on Linux, "an administrator" on Windows), and what raw
// access needs ("root", "administrator rights").
std::string PrivilegedRoleText();
std::string RawAccessRequirementText();

}  // namespace rozodo::cli
