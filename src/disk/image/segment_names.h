#pragma once
// The file names of images kept in several segments: split raw images (disk.001, disk.002, ...
// or disk.aa, disk.ab, ...) and Expert Witness sets (disk.E01 ... disk.E99, disk.EAA ...,
// disk.Ex01 ... for the second version of the format). Only names are worked out here; the
// readers open the files.
#include <optional>
#include <string>
#include <vector>

namespace rozodo::disk {

enum class SegmentScheme {
  kNumeric,     // .001 .002 ... as many digits as the first name has (more past the last)
  kAlphabetic,  // .aa .ab ... .az .ba ... as many letters as the first name has
  kEwf,         // .E01 ... .E99 .EAA ... .EZZ .FAA ... (the first letter may be E, L or S)
  kEwf2,        // .Ex01 ... .Ex99 .ExAA ... for the second version of the format
};

struct SegmentNaming {
  std::string stem;  // the path up to and including the last dot
  SegmentScheme scheme = SegmentScheme::kNumeric;
  std::size_t width = 3;  // digits or letters of a numeric or alphabetic suffix
  char first = 'E';       // the first letter of an Expert Witness suffix (or 'a'/'A'), in its case
  char marker = 'x';      // the second letter of a second-version suffix, in its case
};

// The naming of a split raw image whose FIRST segment is `path` (disk.001, disk.aa); nothing
// for any other name, later segments included.
std::optional<SegmentNaming> SplitNamingOf(const std::string& path);

// The naming of the Expert Witness set that `path` (any of its segments) belongs to.
std::optional<SegmentNaming> EwfNamingOf(const std::string& path);

// The path of segment `index` (1 for the first); empty past the last name the scheme has.
std::string SegmentPath(const SegmentNaming& naming, int index);

// Which segment a file name (without directories) is in `naming`, when it is one of them.
std::optional<int> SegmentIndexOf(const SegmentNaming& naming, const std::string& fileName);

struct SegmentList {
  std::vector<std::string> paths;  // segment 1, 2, ... up to the first one that is absent
  // The first absent segment, when a later segment of the same set is present: the set has a
  // hole, and reading it as the shorter image would shift or drop data.
  std::string missing;
};

// The segments of `naming` found on disk.
SegmentList FindSegments(const SegmentNaming& naming);

}  // namespace rozodo::disk
