/*
 * Turns the name of one segment into a naming rule, and that rule into the name of any other
 * segment. SplitNamingOf and EwfNamingOf read a path and fill a SegmentNaming, which carries all
 * the state the other functions need. SegmentPath goes from index to path and SegmentIndexOf from
 * file name to index; they count from 1 and must stay inverse to each other. FindSegments uses the
 * first to walk the set and the second to spot a hole in it, and is the one function here that
 * looks at the disk.
 */
#include "disk/image/segment_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace rozodo::disk {

namespace fs = std::filesystem;

namespace {

constexpr int kLetters = 26;
constexpr int kLastNumbered = 99;  // Expert Witness suffixes count 01..99, then go on in letters

// The cast matters here and below: the <cctype> functions are undefined for a negative char, which
// a UTF-8 byte in a name can be.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsUpper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
// `letter` must come in upper case, since it is returned untouched when `model` is upper case.
char InCaseOf(char model, char letter) {
  return IsUpper(model) ? letter
                        : static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
}

// An empty text is refused explicitly, because all_of is true for an empty range.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// The file name of `path` split at its last dot: the stem keeps the dot. Nothing when the
// name has no dot or nothing before it (".aa" is a hidden file, not a segment).
std::optional<std::pair<std::string, std::string>> StemAndSuffix(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const std::size_t dot = name.rfind('.');
  // A name ending in its dot is refused too, so callers get a suffix of at least one character.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  const std::size_t suffixLength = name.size() - dot - 1;
  // The cut is made in `path`, not in `name`, so the stem keeps its directories: "d/disk.001"
  // gives "d/disk." and "001".
  return std::make_pair(path.substr(0, path.size() - suffixLength),
                        path.substr(path.size() - suffixLength));
}

bool IsEwfLetter(char c) { return c == 'E' || c == 'L' || c == 'S'; }

// "01".."99" as 1..99; two letters "AA".."ZZ" after them, the first letter of the suffix moving
// on every 676: the Expert Witness count behind the fixed first letter(s).
std::optional<int> EwfCount(char first, char lead, std::string_view tail) {
  if (tail.size() != 2) return std::nullopt;
  if (AllDigits(tail)) {
    const int value = (tail[0] - '0') * 10 + (tail[1] - '0');
    // Numbers exist only under the set's own first letter: in a set starting at E01, F01 is no
    // segment.
    if (lead != first || value == 0) return std::nullopt;
    return value;
  }
  const char a = Upper(tail[0]);
  const char b = Upper(tail[1]);
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z' || Upper(lead) < Upper(first)) return std::nullopt;
  if (IsUpper(lead) != IsUpper(first)) return std::nullopt;
  // With first letter E, EAA is 100, EAB is 101, EZZ is 775 and FAA is 776. SegmentPath undoes
  // this sum, so change both together.
  return kLastNumbered + 1 + (Upper(lead) - Upper(first)) * kLetters * kLetters +
         (a - 'A') * kLetters + (b - 'A');
}

}  // namespace

std::optional<SegmentNaming> SplitNamingOf(const std::string& path) {
  const auto parts = StemAndSuffix(path);
  if (!parts) return std::nullopt;
  const std::string& suffix = parts->second;
  SegmentNaming naming;
  naming.stem = parts->first;
  naming.width = suffix.size();
  // Zeros and a final 1, at least two digits: "01" and "001" pass, "1" and "002" do not. The width
  // found here sets the zero padding of the later names.
  if (suffix.size() >= 2 && AllDigits(suffix) &&
      suffix == std::string(suffix.size() - 1, '0') + "1") {
    naming.scheme = SegmentScheme::kNumeric;
    return naming;
  }
  const bool lettersA =
      suffix.size() >= 2 && suffix.size() <= 4 &&
      (suffix == std::string(suffix.size(), 'a') || suffix == std::string(suffix.size(), 'A'));
  if (lettersA) {
    naming.scheme = SegmentScheme::kAlphabetic;
    // Kept only for its case, which the later letters follow.
    naming.first = suffix[0];
    return naming;
  }
  return std::nullopt;
}

std::optional<SegmentNaming> EwfNamingOf(const std::string& path) {
  const auto parts = StemAndSuffix(path);
  if (!parts) return std::nullopt;
  const std::string& suffix = parts->second;
  if (suffix.empty() || !IsEwfLetter(Upper(suffix[0]))) return std::nullopt;
  SegmentNaming naming;
  naming.stem = parts->first;
  naming.first = suffix[0];
  // Only the numbered names tell the set's first letter; a later segment in letters does not.
  if (suffix.size() == 3 && AllDigits(suffix.substr(1)) && suffix.substr(1) != "00") {
    naming.scheme = SegmentScheme::kEwf;
    return naming;
  }
  // The marker may be x or X and is kept as found, because SegmentIndexOf compares it exactly.
  if (suffix.size() == 4 && Upper(suffix[1]) == 'X' && AllDigits(suffix.substr(2)) &&
      suffix.substr(2) != "00") {
    naming.scheme = SegmentScheme::kEwf2;
    naming.marker = suffix[1];
    return naming;
  }
  return std::nullopt;
}

std::string SegmentPath(const SegmentNaming& naming, int index) {
  if (index < 1) return {};
  switch (naming.scheme) {
    case SegmentScheme::kNumeric: {
      std::string digits = std::to_string(index);
      // Pads to the first name's width but never cuts: at width 3, index 7 gives "007" and index
      // 1000 gives "1000".
      if (digits.size() < naming.width) digits.insert(0, naming.width - digits.size(), '0');
      return naming.stem + digits;
    }
    case SegmentScheme::kAlphabetic: {
      std::string letters(naming.width, 'a');
      // Base 26 with a as zero, filled from the right. At width 2, index 27 leaves 26 here: the
      // last letter is a with 1 carried, giving "ba".
      int rest = index - 1;
      for (std::size_t i = naming.width; i-- > 0;) {
        letters[i] = InCaseOf(naming.first, static_cast<char>('A' + rest % kLetters));
        rest /= kLetters;
      }
      // A remainder means the letters ran out: at width 2, index 676 is "zz" and 677 has no name.
      // FindSegments relies on the empty text to stop.
      return rest == 0 ? naming.stem + letters : std::string();
    }
    case SegmentScheme::kEwf:
    case SegmentScheme::kEwf2: {
      const std::string marker =
          naming.scheme == SegmentScheme::kEwf2 ? std::string(1, naming.marker) : std::string();
      if (index <= kLastNumbered) {
        const char digits[] = {static_cast<char>('0' + index / 10),
                               static_cast<char>('0' + index % 10), '\0'};
        return naming.stem + naming.first + marker + digits;
      }
      // Counts from 0 at the first lettered name, so index 100 gives 0 and AA, and index 776 gives
      // 676, which moves the lead from E to F.
      const int past = index - kLastNumbered - 1;
      const int lead = Upper(naming.first) + past / (kLetters * kLetters);
      // For a set starting at E, the last index with a name is 14971 (ZZZ).
      if (lead > 'Z') return {};
      const char tail[] = {
          InCaseOf(naming.first, static_cast<char>('A' + past / kLetters % kLetters)),
          InCaseOf(naming.first, static_cast<char>('A' + past % kLetters)), '\0'};
      return naming.stem + InCaseOf(naming.first, static_cast<char>(lead)) + marker + tail;
    }
  }
  return {};
}

std::optional<int> SegmentIndexOf(const SegmentNaming& naming, const std::string& fileName) {
  const std::string stemName = fs::path(naming.stem).filename().string();
  // The stem must match exactly, case included, and leave at least one character as suffix.
  if (fileName.size() <= stemName.size() || fileName.compare(0, stemName.size(), stemName) != 0)
    return std::nullopt;
  const std::string suffix = fileName.substr(stemName.size());
  switch (naming.scheme) {
    case SegmentScheme::kNumeric: {
      // Nine digits always fit an int, so stoi below cannot throw.
      if (suffix.size() < naming.width || !AllDigits(suffix) || suffix.size() > 9)
        return std::nullopt;
      const int value = std::stoi(suffix);
      // Wider than the first name only where the narrow names ran out (.999, then .1000).
      if (value < 1 || SegmentPath(naming, value) != naming.stem + suffix) return std::nullopt;
      return value;
    }
    case SegmentScheme::kAlphabetic: {
      if (suffix.size() != naming.width) return std::nullopt;
      int value = 0;
      for (char c : suffix) {
        // Letters in the other case are refused. A digit has no case and passes the first test, so
        // the range check is what stops it.
        if (InCaseOf(naming.first, Upper(c)) != c || Upper(c) < 'A' || Upper(c) > 'Z')
          return std::nullopt;
        value = value * kLetters + (Upper(c) - 'A');
      }
      return value + 1;
    }
    case SegmentScheme::kEwf:
      if (suffix.size() != 3) return std::nullopt;
      return EwfCount(naming.first, suffix[0], std::string_view(suffix).substr(1));
    case SegmentScheme::kEwf2:
      if (suffix.size() != 4 || suffix[1] != naming.marker) return std::nullopt;
      return EwfCount(naming.first, suffix[0], std::string_view(suffix).substr(2));
  }
  return std::nullopt;
}

SegmentList FindSegments(const SegmentNaming& naming) {
  SegmentList list;
  std::error_code ec;
  for (int index = 1;; ++index) {
    const std::string path = SegmentPath(naming, index);
    // A failed lookup counts as absent, since the error code overload returns false instead of
    // throwing.
    if (path.empty() || !fs::exists(path, ec)) break;
    list.paths.push_back(path);
  }
  // A later segment beside the stem means the one after the last found is missing.
  fs::path directory = fs::path(naming.stem).parent_path();
  // A bare file name has no parent path, and an empty path cannot be listed.
  if (directory.empty()) directory = ".";
  const int found = static_cast<int>(list.paths.size());
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::optional<int> index = SegmentIndexOf(naming, it->path().filename().string());
    // Segment found + 1 is known to be absent, so only a higher index proves a hole: with .001,
    // .002 and .004 present, found is 2, 4 is above 3, and .003 is reported. One such file is
    // enough, so the listing order does not matter. If the directory cannot be listed, no hole is
    // reported.
    if (index && *index > found + 1) {
      list.missing = SegmentPath(naming, found + 1);
      break;
    }
  }
  return list;
}

}  // namespace rozodo::disk
