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

// Adds the subcommand to `app`; the command's callback sets `*exitCode`.
using CommandSetup = std::function<void(CLI::App& app, int* exitCode)>;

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
