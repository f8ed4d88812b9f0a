#include "convert/code_page.h"

namespace rozodo::convert {

std::string MemberNameText(core::ByteView name, bool utf8) {
  if (utf8) return {reinterpret_cast<const char*>(name.data()), name.size()};
  return Utf8OfCodePage936(name);
}

}  // namespace rozodo::convert
