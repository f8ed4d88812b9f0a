// The Windows version from RtlGetVersion (GetVersionExW answers with the version a program's
// manifest claims, not the system's), the computer's name, the processor architecture and the
// user's security identifier, Windows' own number for a user.
// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <string>

#include "cli/execution_environment.h"
#include "convert/wide_text.h"

namespace rozodo::cli {

namespace {

std::string SystemVersion(ExecutionEnvironment& environment) {
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto getVersion = reinterpret_cast<RtlGetVersion>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll"), "RtlGetVersion")));
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (getVersion == nullptr || getVersion(&info) != 0) return {};
  environment.release =
      std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion);
  return std::to_string(info.dwBuildNumber);
}

std::string Architecture() {
  SYSTEM_INFO info{};
  ::GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "x86_64";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "aarch64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "i686";
    default:
      return "unknown";
  }
}

std::string ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size)) return {};
  return convert::Utf8OfWide(std::wstring(name, size));
}

std::string UserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::string sid;
  DWORD bytes = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
  std::string buffer(bytes, '\0');
  if (bytes > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), bytes, &bytes)) {
    wchar_t* text = nullptr;
    if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      sid = convert::Utf8OfWide(text);
      ::LocalFree(text);
    }
  }
  ::CloseHandle(token);
  return sid;
}

}  // namespace

ExecutionEnvironment ThisExecutionEnvironment() {
  ExecutionEnvironment environment;
  environment.sysname = "Windows";
  environment.version = SystemVersion(environment);
  environment.host = ComputerName();
  environment.arch = Architecture();
  environment.uid = UserSid();
  return environment;
}

}  // namespace rozodo::cli
