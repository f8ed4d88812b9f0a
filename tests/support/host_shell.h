#pragma once
// Commands for the build machine's sh: the writers and checkers the tests hold our results
// against (python3, zip, unzip, 7z, ...) are Linux programs. On Linux this is std::system.
// Under Wine a Windows program can start a Linux program but can neither wait for it nor learn
// its exit status, so there the command runs from a script that leaves its status in a file,
// which is polled; Windows paths in the command (a test's temporary directory, the sources
// under drive Z:) are written in the Linux form Wine maps them to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif
#ifdef _WIN32

#include <cctype>
#include <chrono>
#include <thread>

#include "support/temp_dir.h"
#endif

namespace rozodo::testing {

#ifdef _WIN32

// The Linux path Wine maps a Windows path to ("" outside Wine). A file not made yet is named
// within its folder's Linux path as it is: Windows would drop a trailing dot from its name
// ("disk.img." as the prefix of split's "disk.img.001").
inline std::string HostPathOf(const std::string& windowsPath) {
  const std::filesystem::path path(windowsPath);
  if (!std::filesystem::exists(path) && path.has_parent_path() && path.has_filename()) {
    const std::string folder = HostPathOf(path.parent_path().string());
    const std::u8string name = path.filename().u8string();
    if (!folder.empty()) return folder + "/" + std::string(name.begin(), name.end());
  }
  using UnixName = char*(CDECL*)(LPCWSTR);
  static const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return {};
  const std::wstring wide = std::filesystem::path(windowsPath).wstring();
  char* name = unixName(wide.c_str());
  if (name == nullptr) return {};
  std::string unix = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return unix;
}

// `command` with every absolute Windows path in it ("C:\...", "Z:/..."; up to a quote or a
// space) replaced by its Linux form.
inline std::string HostCommand(const std::string& command) {
  std::string out;
  std::size_t at = 0;
  while (at < command.size()) {
    const bool pathStarts =
        at + 2 < command.size() && std::isalpha(static_cast<unsigned char>(command[at])) &&
        command[at + 1] == ':' && (command[at + 2] == '\\' || command[at + 2] == '/') &&
        (at == 0 || !std::isalnum(static_cast<unsigned char>(command[at - 1])));
    if (!pathStarts) {
      out.push_back(command[at++]);
      continue;
    }
    const std::size_t end = command.find_first_of("'\" \t\n", at);
    const std::string path = command.substr(at, end == std::string::npos ? end : end - at);
    const std::string unix = HostPathOf(path);
    out += unix.empty() ? path : unix;
    at = end == std::string::npos ? command.size() : end;
  }
  return out;
}

// Runs `command` through sh on the build machine with standard input closed and its standard
// output in `outFile` when one is given; the command's exit status, or -1 when it could not
// run or did not end within ten minutes.
inline int HostRun(const std::string& command, const std::filesystem::path* outFile) {
  const TempDir dir;
  const auto script = dir.Write("command.sh", HostCommand(command) + "\n");
  const auto status = dir.path() / "status";
  const std::string output = outFile ? " >'" + HostPathOf(outFile->string()) + "'" : "";
  const auto runner = dir.Write(
      "run.sh", "sh '" + HostPathOf(script.string()) + "' </dev/null" + output + "\necho $? >'" +
                    HostPathOf(status.string()) + ".part'\nmv '" + HostPathOf(status.string()) +
                    ".part' '" + HostPathOf(status.string()) + "'\n");
  std::wstring line = L"/bin/sh " + std::filesystem::path(HostPathOf(runner.string())).wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    ADD_FAILURE() << "cannot start /bin/sh through Wine: error " << ::GetLastError();
    return -1;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!std::filesystem::exists(status)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the build machine's sh did not finish: " << command;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int code = -1;
  std::ifstream(status) >> code;
  return code;
}

inline int HostShell(const std::string& command) { return HostRun(command, nullptr); }

inline std::string HostShellOutput(const std::string& command, int& status) {
  const TempDir dir;
  const auto out = dir.path() / "out.txt";
  status = HostRun(command, &out);
  std::ifstream in(out, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#else

// The exit status of a command that ended, -1 for one that did not end by itself.
inline int ExitStatus(int waitStatus) {
  return waitStatus != -1 && WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

// Runs `command` through sh; its exit status (0 when it succeeded).
inline int HostShell(const std::string& command) {
  return ExitStatus(std::system(command.c_str()));
}

// Runs `command` through sh and returns its standard output; `status` is its exit status.
inline std::string HostShellOutput(const std::string& command, int& status) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  char chunk[4096];
  std::size_t n = 0;
  while (pipe != nullptr && (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
    text.append(chunk, n);
  status = pipe != nullptr ? ExitStatus(::pclose(pipe)) : -1;
  return text;
}

#endif

}  // namespace rozodo::testing
