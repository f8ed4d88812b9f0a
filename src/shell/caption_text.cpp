#include "shell/caption_text.h"

#include <cctype>

namespace rozodo::shell {

namespace {

// "(&X)" with an ASCII letter or digit: an accelerator appended to a caption that has no
// Latin letter to mark.
bool AppendedAcceleratorAt(std::string_view text, std::size_t at) {
  return at + 4 <= text.size() && text[at] == '(' && text[at + 1] == '&' &&
         std::isalnum(static_cast<unsigned char>(text[at + 2])) != 0 && text[at + 3] == ')';
}

}  // namespace

std::string CaptionWithoutAccelerators(std::string_view caption) {
  std::string plain;
  plain.reserve(caption.size());
  for (std::size_t at = 0; at < caption.size(); ++at) {
    if (AppendedAcceleratorAt(caption, at)) {
      at += 3;
      continue;
    }
    if (caption[at] != '&') {
      plain += caption[at];
      continue;
    }
    // "&&" stands for one "&"; a lone "&" only marks the next character.
    if (at + 1 < caption.size() && caption[at + 1] == '&') {
      plain += '&';
      ++at;
    }
  }
  return plain;
}

}  // namespace rozodo::shell
