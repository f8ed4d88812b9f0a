#include "convert/untrusted_name.h"

#include <array>
#include <cstdint>

namespace rozodo::convert {

namespace {

constexpr char kReplacement = '_';

// The next code point of `text` from `at`, its byte length in `length`; -1 for a byte that does
// not begin a well-formed UTF-8 sequence (overlong forms and surrogates included).
std::int32_t NextCodePoint(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t more = 0;
  std::int32_t value = 0;
  std::int32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    more = 1, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3, value = lead & 0x07, least = 0x10000;
  } else {
    return -1;
  }
  if (at + more >= text.size()) return -1;
  for (std::size_t i = 1; i <= more; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return -1;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  length = more + 1;
  return value;
}

bool IsControl(std::int32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;  // C0, DEL, C1
  // Marks that change the direction text is shown in: "gpj.zip" shown as "piz.jpg".
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// What may not stand in a file name: controls, separators, and what Windows refuses.
bool Refused(std::int32_t c) {
  if (IsControl(c)) return true;
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      break;
  }
  return false;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens a device for these whatever the extension ("nul.zip" is NUL); the superscript
// digits count as digits there too.
bool IsDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper;
  for (char c : stem) upper += AsciiUpper(c);
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kPlain)
    if (upper == device) return true;
  if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0))
    return false;
  const std::string_view digit = std::string_view(upper).substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

void TrimTrailingDotsAndSpaces(std::string& name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
}

// Cuts `text` to at most `bytes` bytes without splitting a code point (it is well-formed here).
std::string_view CutAtCodePoint(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Where the extension starts (its dot), or npos: a leading dot is part of the name.
std::size_t ExtensionDot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

std::string SafeFileName(std::string_view untrusted) {
  std::string name;
  name.reserve(untrusted.size());
  for (std::size_t at = 0; at < untrusted.size();) {
    std::size_t length = 1;
    const std::int32_t c = NextCodePoint(untrusted, at, length);
    if (c < 0 || Refused(c)) {
      name += kReplacement;
    } else {
      name.append(untrusted.substr(at, length));
    }
    at += length;
  }
  TrimTrailingDotsAndSpaces(name);
  if (name.size() > kSafeFileNameBytes) {
    // Keep a short extension whole; the rest of the room goes to the start of the name.
    const std::size_t dot = ExtensionDot(name);
    const std::string_view whole(name);
    std::string_view extension;
    if (dot != std::string_view::npos && name.size() - dot <= 16) extension = whole.substr(dot);
    std::string cut(CutAtCodePoint(whole, kSafeFileNameBytes - extension.size()));
    TrimTrailingDotsAndSpaces(cut);
    name = cut + std::string(extension);
  }
  if (name.find_first_not_of('.') == std::string::npos) return {};  // "", ".", "..", "..."
  if (name.find_first_not_of(kReplacement) == std::string::npos) return {};
  if (IsDeviceName(name)) name.insert(name.begin(), kReplacement);
  return name;
}

std::string PrintableName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    std::size_t length = 1;
    const std::int32_t c = NextCodePoint(name, at, length);
    if (c >= 0 && !IsControl(c)) {
      text.append(name.substr(at, length));
    } else {
      for (std::size_t i = at; i < at + length; ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        text += "\\x";
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
      }
    }
    at += length;
  }
  return text;
}

std::string FileNameClashKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = AsciiUpper(c);
  return key;
}

std::string NumberedFileName(std::string_view name, int number) {
  const std::size_t dot = ExtensionDot(name);
  const std::string suffix = " (" + std::to_string(number) + ")";
  if (dot == std::string_view::npos) return std::string(name) + suffix;
  return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

}  // namespace rozodo::convert
