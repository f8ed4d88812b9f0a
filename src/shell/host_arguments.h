#pragma once
// The arguments the host program was started with. The library's one export takes none, so a
// host that names disk images on its command line (`rozodo disk.img`) has them attached from
// here: the library reads its process's command line, as a Windows library reads
// GetCommandLineW.
#include <string>
#include <vector>

namespace rozodo::shell {

// The process's arguments after the program's own name; empty when they cannot be read.
std::vector<std::string> HostArguments();

// Of `arguments`, those that name an existing regular file or block device: images to attach.
// Anything else (options of a host that is not ours) is passed over.
std::vector<std::string> ImagesAmong(const std::vector<std::string>& arguments);

}  // namespace rozodo::shell
