#pragma once
// Subcommands of rozodo-cli. Each command file registers itself with a static Registrar,
// so adding a command touches no other file.
#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace rozodo::cli {

// Exit statuses, as documented in the README.
inline constexpr int kExitOk = 0;            // completed (or stopped) normally
inline constexpr int kExitTargetFailed = 1;  // the target could not be opened or read at all
inline constexpr int kExitUsage = 2;         // bad command line
inline constexpr int kExitInternal = 3;      // an unexpected internal error

// What a TARGET may be, for the help of every command that takes one.
inline constexpr const char* kTargetHelp =
    "a drive letter of the drive table, a block device, or a disk image: raw, split "
    "(disk.001 or disk.aa, the first segment named) or Expert Witness (disk.E01)";

// What a command is run with and gives back.
struct Invocation {
  std::vector<std::string> arguments;  // the whole command line, the program's name first
  int exitCode = kExitOk;              // set by the command's callback
};

// Adds the subcommand to `app`; its callback runs with `run` and sets `run.exitCode`.
using CommandSetup = std::function<void(CLI::App& app, Invocation& run)>;

struct CommandEntry {
  std::string name;
  CommandSetup setup;
};

std::vector<CommandEntry>& Commands();

struct Registrar {
  Registrar(std::string name, CommandSetup setup) {
    Commands().push_back({std::move(name), std::move(setup)});
  }
};

}  // namespace rozodo::cli
