#pragma once
// The machine and user a run happens on, as forensic reports record them. Each platform fills
// it in its own file.
#include <string>

namespace rozodo::cli {

struct ExecutionEnvironment {
  std::string sysname;  // "Linux"
  std::string release;  // the kernel's release
  std::string version;  // the kernel's build
  std::string host;     // the machine's name
  std::string arch;     // "x86_64"
  std::string uid;      // the effective user, as the platform numbers it
};

ExecutionEnvironment ThisExecutionEnvironment();

}  // namespace rozodo::cli
