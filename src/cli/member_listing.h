#pragma once
// Member names of found archives, through the same preview the window shows.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "carve/context.h"
#include "carve/headless_window.h"

namespace rozodo::cli {

struct Member {
  std::string name;    // UTF-8 for people
  std::string rawHex;  // the stored bytes, exactly
};

// Previews entry `index` of the window's result list.
std::vector<Member> PreviewEntry(carve::CarveContext& context, carve::HeadlessWindow& window,
                                 int index);
nlohmann::ordered_json MembersJson(const std::vector<Member>& members);

}  // namespace rozodo::cli
