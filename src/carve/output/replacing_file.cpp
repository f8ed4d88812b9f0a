// What a replacing file does the same on every platform; the file calls are in
// replacing_file_posix.cpp and replacing_file_win32.cpp.
#include "carve/output/replacing_file.h"

namespace rozodo::carve {

ReplacingFile::ReplacingFile(std::string finalPath) : finalPath_(std::move(finalPath)) {}

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Fail(SaveProblemKind kind, int errorNumber) {
  problem_ = SaveProblem{kind, errorNumber, {}};
  Discard();
  return false;
}

}  // namespace rozodo::carve
