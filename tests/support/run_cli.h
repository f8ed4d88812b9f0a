#pragma once
// Runs rozodo-cli (found through ROZODO_CLI, which CTest sets) as a black box.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace rozodo::testing {

struct CliRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// A path as one word of the shell that runs the program: sh on Linux, cmd on Windows.
inline std::string Quoted(const std::filesystem::path& path) {
#ifdef _WIN32
  return "\"" + path.string() + "\"";
#else
  return "'" + path.string() + "'";
#endif
}

inline std::string ReadWhole(std::FILE* file) {
  std::string text;
  char chunk[4096];
  std::size_t n = 0;
  while (file && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  return text;
}

// Runs `rozodo-cli <arguments>` (arguments already quoted for the shell), standard input
// closed, and collects its output; stderr goes through a file in `dir`.
inline CliRun RunCli(const std::string& arguments, const TempDir& dir,
                     const std::string& shellPrefix = "") {
  const char* cli = std::getenv("ROZODO_CLI");
  if (cli == nullptr) {
    ADD_FAILURE() << "ROZODO_CLI is not set";
    return {};
  }
  const auto errFile = dir.path() / "stderr.txt";
  CliRun run;
#ifdef _WIN32
  // cmd takes the whole line in one more pair of quotes when it starts with one. Both
  // streams are read in text mode, so "\r\n" line ends read as "\n".
  const std::string command =
      "\"" + shellPrefix + Quoted(cli) + " " + arguments + " <NUL 2>" + Quoted(errFile) + "\"";
  FILE* pipe = ::_popen(command.c_str(), "rt");
  run.out = ReadWhole(pipe);
  run.status = pipe ? ::_pclose(pipe) : -1;
#else
  const std::string command =
      shellPrefix + "'" + cli + "' " + arguments + " </dev/null 2>" + Quoted(errFile);
  FILE* pipe = ::popen(command.c_str(), "r");
  run.out = ReadWhole(pipe);
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  std::FILE* err = std::fopen(errFile.string().c_str(), "r");
  run.err = ReadWhole(err);
  if (err) std::fclose(err);
  return run;
}

}  // namespace rozodo::testing
