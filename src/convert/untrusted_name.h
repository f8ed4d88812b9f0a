#pragma once
// Names read from a disk (file names from its file system, member names from its archives), made
// safe to show and to create. A volume's record of a name is input like any other: a crafted one
// can name a file "../../.bashrc", "C:\x" or "CON", or fill it with terminal escapes.
// PrintableName shows a name on a terminal with its control characters as visible escapes.
// SafeFileName keeps what the user will recognise (letters of any script,
// spaces, the extension) and replaces what could change where or how the file is created, the
// same on every platform, since saved files are often moved on to a Windows machine or a FAT
// stick: path separators, drive colons and the other characters Windows refuses, control
// characters (C0, C1, and the bidirectional overrides that make a name read backwards), bytes
// that are not UTF-8, trailing dots and spaces (Windows drops them, so "a.zip." would become
// "a.zip"), and Windows device names. Over-long names are shortened, keeping the extension, to
// leave room for a clash's numeric suffix within the 255-byte limit of the common file systems.
#include <string>
#include <string_view>

namespace rozodo::convert {

// The longest name SafeFileName returns, in UTF-8 bytes: 255 (ext4, NTFS and FAT's limit in
// their own units, of which a UTF-8 byte is never fewer) less room for " (99999)".
inline constexpr std::size_t kSafeFileNameBytes = 246;

// `untrusted`, one path component in UTF-8, as a name that may be created in a directory as it
// stands; empty when nothing of it is usable (empty, only dots, only replaced characters), and
// the caller names the file some other way.
std::string SafeFileName(std::string_view untrusted);

// `name` for a terminal: control characters (C0, DEL, C1, direction overrides) and bytes that are
// not UTF-8 are written as \xNN escapes, byte by byte; the rest is left as it is.
std::string PrintableName(std::string_view name);

// The name's key for telling clashes: two names with the same key would be one file on a file
// system that ignores case (NTFS, FAT, exFAT, APFS as usually formatted). ASCII letters only:
// other scripts' case rules differ between those file systems anyway.
std::string FileNameClashKey(std::string_view name);

// "report (2).docx" from "report.docx" and 2: the number before the extension, so the file
// still opens with its program. A name that starts with its only dot has no extension.
std::string NumberedFileName(std::string_view name, int number);

}  // namespace rozodo::convert
