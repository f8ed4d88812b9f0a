#pragma once
// The window's words for failures: every error value of the engine becomes a Chinese sentence
// here, and nowhere else. Plain UTF-8 text, shared by every window toolkit.
#include <string>

#include "carve/save_problem.h"
#include "disk/disk_error.h"

namespace rozodo::shell {

std::string DiskErrorWords(const disk::DiskError& error);
std::string SaveProblemWords(const carve::SaveProblem& problem);
// The system's error code in words: the common ones in Chinese, the rest by number.
std::string SystemErrorWords(int code);

}  // namespace rozodo::shell
