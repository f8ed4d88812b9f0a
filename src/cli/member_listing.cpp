/*
 * Gets an archive's member names by running the window's preview on one result entry, and turns
 * them into JSON.
 */
#include "cli/member_listing.h"

#include "carve/preview.h"
#include "convert/code_page.h"
#include "convert/hex_text.h"

namespace rozodo::cli {

std::vector<Member> PreviewEntry(carve::CarveContext& context, carve::HeadlessWindow& window,
                                 int index) {
  // The entry to preview is chosen through the window, and current stays at index on return.
  window.current = index;
  carve::PreviewArchive(context);
  std::vector<Member> members;
  for (const auto& item : window.preview) {
    members.push_back(
        {convert::MemberNameText(item.name, item.utf8), convert::HexOfBytes(item.name)});
  }
  return members;
}

nlohmann::ordered_json MembersJson(const std::vector<Member>& members) {
  // Made an array at once, so no members gives [] and not null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Member& m : members) list.push_back({{"name", m.name}, {"raw_hex", m.rawHex}});
  return list;
}

}  // namespace rozodo::cli
