#pragma once
// What this program is and what it was built with: the version the project states, the
// compiler, and the libraries (from their headers at build time, or from the library itself
// where it tells). Shown by --version and written into DFXML reports.
#include <string>
#include <vector>

namespace rozodo::cli {

struct LibraryVersion {
  std::string name;     // "libewf"
  std::string version;  // "20140813"; empty when the build has no such library
  std::string role;     // what it is for here, for people ("reads Expert Witness images")
};

std::string ProgramVersion();  // "1.4.0"
std::string CompilerText();    // "GNU 12.2.0"
std::vector<LibraryVersion> BuiltWithLibraries();
// The whole --version text: the program and version, then one line per library.
std::string VersionText();

}  // namespace rozodo::cli
