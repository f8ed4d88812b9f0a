/*
 * Gathers the program's version, the compiler and the library versions, and lays them out as the
 * --version text. Most versions are macros fixed when this file is compiled, while libewf and
 * libtsk are asked through functions of the disk and fs modules. An absent library stays in the
 * list with an empty version, which VersionText puts into words.
 */
#include "cli/build_info.h"

#include <libdeflate.h>
#include <libxml/xmlversion.h>
#include <zlib.h>

#ifndef _WIN32
#include <openssl/opensslv.h>
#endif

#include <CLI/Version.hpp>
#include <nlohmann/json.hpp>

#include "disk/image/image_source.h"
#include "fs/file_system.h"

// Set by the build for this file: the project's version, the compiler, and Qt's version where
// the window is built.
#ifndef ROZODO_VERSION
#error "ROZODO_VERSION is set by src/cli/CMakeLists.txt"
#endif
#ifndef ROZODO_COMPILER
// A build that does not name its compiler still compiles; only the project's version is mandatory.
#define ROZODO_COMPILER "unknown"
#endif
#ifndef ROZODO_QT_VERSION
#define ROZODO_QT_VERSION ""
#endif

namespace rozodo::cli {

namespace {

// Joins version parts that a library gives only as separate numbers: 3, 11 and 2 become "3.11.2".
std::string Dotted(int major, int minor, int patch) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// The digests of saved files: OpenSSL on Linux, the system's own provider (CNG) on Windows.
#if defined(_WIN32)
const LibraryVersion kDigestLibrary{"bcrypt", "Windows", "MD5 and SHA-256 of saved files"};
#elif defined(OPENSSL_FULL_VERSION_STR)
const LibraryVersion kDigestLibrary{"OpenSSL", OPENSSL_FULL_VERSION_STR,
                                    "MD5 and SHA-256 of saved files"};
#else
// OPENSSL_VERSION_TEXT is a longer string than the plain version number, with the library's own
// name in it.
const LibraryVersion kDigestLibrary{"OpenSSL", OPENSSL_VERSION_TEXT,
                                    "MD5 and SHA-256 of saved files"};
#endif

}  // namespace

std::string ProgramVersion() { return ROZODO_VERSION; }

std::string CompilerText() { return ROZODO_COMPILER; }

// The order here is the order of the lines in VersionText. Macro versions are those of the headers
// compiled against, so a shared library loaded at run time may be a different one.
std::vector<LibraryVersion> BuiltWithLibraries() {
  return {
      {"libewf", disk::EwfLibraryVersion().value_or(""), "reads Expert Witness (E01) images"},
      {"libtsk", fs::FileSystemLibraryVersion().value_or(""),
       "reads file systems (scan --fs), The Sleuth Kit"},
      {"zlib", ZLIB_VERSION, "the deep pass's inflate; also under libewf, libtsk and libxml2"},
      {"libdeflate", LIBDEFLATE_VERSION_STRING, "the deep pass's whole-member checks"},
      kDigestLibrary,
      {"libxml2", LIBXML_DOTTED_VERSION, "writes DFXML reports"},
      {"CLI11", CLI11_VERSION, "the command line"},
      {"nlohmann_json",
       Dotted(NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR,
              NLOHMANN_JSON_VERSION_PATCH),
       "JSON output"},
      {"Qt", ROZODO_QT_VERSION, "the window (librozodo)"},
  };
}

std::string VersionText() {
  std::string text =
      "rozodo-cli " + ProgramVersion() + "\nbuilt with " + CompilerText() + " and:\n";
  for (const LibraryVersion& library : BuiltWithLibraries()) {
    // With an empty version the line for libewf reads "  libewf (not in this build): reads Expert
    // Witness (E01) images".
    text += "  " + library.name + " " +
            (library.version.empty() ? "(not in this build)" : library.version) + ": " +
            library.role + "\n";
  }
  return text;
}

}  // namespace rozodo::cli
