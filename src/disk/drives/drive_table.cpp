/*
 * Looks entries up by letter or disk number with linear scans, and turns a target string into a
 * volume letter. ResolveTarget tries the target as a letter, then as a path already listed, and
 * last hands it to AttachImage. Attaching puts the same entry in both vectors, so pointers
 * returned by earlier lookups may dangle afterwards.
 */
#include "disk/drives/drive_table.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "disk/image/image_source.h"

namespace rozodo::disk {

namespace fs = std::filesystem;

namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

std::string LetterText(char letter) { return std::string(1, Upper(letter)) + ":"; }

}  // namespace

const DriveEntry* DriveTable::FindVolume(char letter) const {
  const char wanted = Upper(letter);
  for (const DriveEntry& entry : volumes_) {
    if (entry.letter == wanted) return &entry;
  }
  return nullptr;
}

const DriveEntry* DriveTable::FindDisk(std::int32_t number) const {
  for (const DriveEntry& entry : disks_) {
    if (entry.diskNumber == number) return &entry;
  }
  return nullptr;
}

std::optional<char> DriveTable::AttachImage(const std::string& path, DiskError& error) {
  // A path already listed, compared as exact text, gives back its letter without being opened
  // again.
  for (const DriveEntry& entry : volumes_) {
    if (entry.path == path) return entry.letter;
  }
  const std::unique_ptr<ImageSource> source = OpenImageSource(path, error);
  if (!source) return std::nullopt;

  char letter = 0;
  for (char c = kFirstLetter; c <= kLastLetter && letter == 0; ++c) {
    if (!FindVolume(c)) letter = c;
  }
  if (letter == 0) {
    error = MakeDiskError(DiskErrorKind::kNoFreeLetter, path);
    return std::nullopt;
  }
  std::int32_t number = 0;
  // One past the highest number in use, so gaps stay open: disks 0 and 2 give 3, an empty table
  // gives 0.
  for (const DriveEntry& disk : disks_) number = std::max(number, disk.diskNumber + 1);

  const DriveEntry entry{letter, path, source->Size(), number, 0, true, !source->IsRawDevice()};
  volumes_.push_back(entry);
  std::sort(volumes_.begin(), volumes_.end(),
            [](const DriveEntry& a, const DriveEntry& b) { return a.letter < b.letter; });
  disks_.push_back(entry);
  return letter;
}

std::optional<char> DriveTable::ResolveTarget(const std::string& target, DiskError& error) {
  const bool letterForm = (target.size() == 1 || (target.size() == 2 && target[1] == ':')) &&
                          std::isalpha(static_cast<unsigned char>(target[0]));
  if (letterForm) {
    if (const DriveEntry* entry = FindVolume(target[0])) return entry->letter;
    error = MakeDiskError(DiskErrorKind::kNoSuchVolume, LetterText(target[0]));
    return std::nullopt;
  }
  std::error_code ec;
  for (const DriveEntry& entry : volumes_) {
    // Catches other spellings and links to a listed path. With `ec` a path that does not exist
    // compares unequal instead of throwing.
    if (entry.path == target || fs::equivalent(entry.path, target, ec)) return entry.letter;
  }
  return AttachImage(target, error);
}

}  // namespace rozodo::disk
