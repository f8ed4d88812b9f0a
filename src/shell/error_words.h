#pragma once
// The window's words for failures: every error value of the engine becomes a Chinese sentence
// here, and nowhere else. Plain UTF-8 text, shared by every window toolkit.
#include <string>

#include "carve/output/save_problem.h"
#include "disk/disk_error.h"

namespace rozodo::shell {

std::string DiskErrorText(const disk::DiskError& error);
std::string SaveProblemText(const carve::SaveProblem& problem);
// The system's error code in words: on Linux the common errno values in Chinese and the rest
// by number; on Windows the system's own message text (FormatMessageW), in Chinese where the
// system has it.
std::string SystemErrorText(int code);
// Who may read raw devices: "管理员或 root " on Linux, "管理员" on Windows.
std::string PrivilegedRoleText();
// The system's reason in brackets after a sentence that already says what failed, where the
// system words it itself (Windows); "" otherwise and for code 0.
std::string SystemReasonText(int code);

}  // namespace rozodo::shell
