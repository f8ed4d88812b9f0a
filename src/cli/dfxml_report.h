#pragma once
// A scan as a DFXML report, the form forensic tools exchange carving results in: who made it
// (program, version, build, machine, command line), which image was read, and one fileobject
// per entry with where its bytes lie on the image and, for saved files, their MD5 and SHA-256.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "carve/deep/findings.h"
#include "cli/build_info.h"
#include "cli/execution_environment.h"
#include "cli/scan_output.h"

namespace rozodo::cli {

// `length` bytes of the file from `fileOffset` on lie at `imageOffset` on the image.
struct ByteRun {
  std::uint64_t fileOffset = 0;
  std::uint64_t imageOffset = 0;
  std::uint64_t length = 0;
};

struct FileObject {
  std::string filename;
  std::uint64_t filesize = 0;
  // The file's pieces in file order: one for an entry of consecutive sectors, several for one
  // put together from fragments.
  std::vector<ByteRun> byteRuns;
  std::string md5;     // of the saved file; empty when it was not saved
  std::string sha256;  // likewise
};

struct DfxmlRun {
  std::vector<std::string> commandLine;  // the program's name first
  std::chrono::system_clock::time_point startTime;
  std::string compiler;
  std::vector<LibraryVersion> libraries;  // those with an empty version are left out
  ExecutionEnvironment environment;
  std::string imageFilename;
  std::uint64_t imageSize = 0;
};

// One file object per entry of the scan, each a single run of its sectors, with the digests of
// the entry's saved file where there is one.
std::vector<FileObject> FileObjectsOfScan(const ScanSummary& summary);

// The runs of a file put together from volume ranges in file order (a deep-pass entry's
// fragments): each range follows the one before it in the file.
std::vector<ByteRun> ByteRunsOf(const std::vector<carve::ByteRange>& fragments);

// A moment as DFXML and the JSON document write it: "2024-05-17T12:00:00Z".
std::string UtcText(std::chrono::system_clock::time_point when);

// The report as XML text, UTF-8.
std::string DfxmlDocument(const DfxmlRun& run, const std::vector<FileObject>& files);

// Writes `document` to `path`, replacing an earlier file only once the new one is complete.
// Nothing when it was written; otherwise why not, in words for the user.
std::optional<std::string> WriteDfxmlFile(const std::string& path, const std::string& document);

}  // namespace rozodo::cli
