// The host program: loads librozodo.so at run time, shows its window and returns when the
// window has been closed.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// The directory of this program's own file, with a trailing slash; "" when unknown.
std::string OwnDirectory() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string self(path, static_cast<std::size_t>(length));
  const std::size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

}  // namespace

#ifndef ROZODO_LIBRARY_FROM_HOST
#define ROZODO_LIBRARY_FROM_HOST "../lib"
#endif

int main() {
  constexpr const char* kLibrary = "librozodo.so";
  // Our own directory first, so the library built beside the program is the one shown; then
  // the library directory of an installed program (bin/../lib/...); then the loader's usual
  // search.
  const std::string directory = OwnDirectory();
  std::string tried;
  void* library = nullptr;
  if (directory.empty()) tried = "  own directory unknown\n";
  for (const std::string& place :
       {directory, directory.empty() ? std::string() : directory + ROZODO_LIBRARY_FROM_HOST "/"}) {
    if (place.empty() || library != nullptr) continue;
    const std::string path = place + kLibrary;
    library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) tried += "  " + std::string(::dlerror()) + "\n";
  }
  if (library == nullptr) library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "rozodo: cannot load %s\n%s  on the library search path: %s\n", kLibrary,
                 tried.c_str(), ::dlerror());
    return 1;
  }
  using Entry = void (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(library, "rozodo"));
  if (entry == nullptr) {
    std::fprintf(stderr, "rozodo: %s has no function rozodo\n", kLibrary);
    return 1;
  }
  entry();
  // The library stays loaded until the process ends: its Qt application lives on until then.
  return 0;
}
