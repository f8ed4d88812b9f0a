#pragma once
// A finished scan's result list read back the way `rozodo-cli scan` reports it: each entry's
// member names (the window's preview, entry after entry) and every checked entry saved, with
// its digest. Each step visits each entry once, so both stay linear in the length of the list.
#include <cstddef>
#include <string>
#include <vector>

#include "carve/context.h"
#include "carve/save_report.h"
#include "cli/member_listing.h"
#include "cli/terminal_window.h"

namespace rozodo::cli {

struct SavedOutput {
  carve::SavedFile file;
  std::string sha256;  // empty when the file was not saved
  std::string md5;     // likewise
};

// The member names of entries 0 .. count - 1 of the window's list, one list per entry.
std::vector<std::vector<Member>> PreviewEveryEntry(carve::CarveContext& context,
                                                   carve::HeadlessWindow& window,
                                                   std::size_t count);

// Saves every checked entry into `directory`, as the save button does, and adds each saved
// file's SHA-256 and MD5.
std::vector<SavedOutput> SaveEveryEntry(carve::CarveContext& context, TerminalWindow& window,
                                        const std::string& directory);

}  // namespace rozodo::cli
