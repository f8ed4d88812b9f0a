/*
 * Takes system, kernel, host and architecture from uname and the user from geteuid; if uname
 * fails, its five strings stay empty while the uid is still set.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include "cli/execution_environment.h"

namespace rozodo::cli {

ExecutionEnvironment ThisExecutionEnvironment() {
  ExecutionEnvironment environment;
  struct utsname name {};
  if (::uname(&name) == 0) {
    environment.sysname = name.sysname;
    environment.release = name.release;
    environment.version = name.version;
    environment.host = name.nodename;
    environment.arch = name.machine;
  }
  environment.uid = std::to_string(::geteuid());
  return environment;
}

}  // namespace rozodo::cli
