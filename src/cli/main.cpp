// rozodo-cli: the carving engine without a window.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "cli/build_info.h"
#include "cli/command_registry.h"

namespace rozodo::cli {

std::vector<CommandEntry>& Commands() {
  static std::vector<CommandEntry> commands;
  return commands;
}

namespace {

int Run(int argc, char** argv) {
  CLI::App app{"rozodo-cli: recover ZIP archives from the raw sectors of a volume or disk image"};
  app.require_subcommand(1);
  std::string version = VersionText();
  version.pop_back();  // the line end is added when it is printed
  app.set_version_flag("--version", version, "print the version and the libraries of this build");
  Invocation run;
  run.arguments.assign(argv, argv + argc);
  auto& commands = Commands();
  std::sort(commands.begin(), commands.end(),
            [](const CommandEntry& a, const CommandEntry& b) { return a.name < b.name; });
  for (auto& command : commands) command.setup(app, run);
  // CLI11 answers a misspelt command with "A subcommand is required": name it instead.
  if (argc > 1 && argv[1][0] != '-') {
    const std::string word = argv[1];
    const bool known = std::any_of(commands.begin(), commands.end(),
                                   [&word](const CommandEntry& c) { return c.name == word; });
    if (!known) {
      std::cerr << "rozodo-cli: unknown command '" << word << "'; the commands are";
      for (const auto& command : commands) std::cerr << " " << command.name;
      std::cerr << "\nRun with --help for more information.\n";
      return kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  return run.exitCode;
}

}  // namespace

}  // namespace rozodo::cli

// Nothing escapes main: whatever goes wrong inside a command (even while setting the commands
// up, or writing the report) ends with the documented status for an internal error.
int main(int argc, char** argv) {
  try {
    return rozodo::cli::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rozodo-cli: internal error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "rozodo-cli: internal error\n");
  }
  return rozodo::cli::kExitInternal;
}
