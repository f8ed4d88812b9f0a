// The command line's words for every kind of failure the engine reports.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "cli/error_words.h"

namespace rozodo::cli {
namespace {

using disk::DiskError;
using disk::DiskErrorKind;

// Wraps MakeDiskError so that a table row can build a whole error in one expression. The two flags
// are positional, so a privileged error has to spell out raw first. Byte position and detail are
// not parameters: a case that needs either builds a named error and sets the field before its
// table copies it.
DiskError Error(DiskErrorKind kind, std::string subject, int code = 0, bool raw = false,
                bool privileged = false) {
  DiskError error = disk::MakeDiskError(kind, std::move(subject), code);
  error.rawDevice = raw;
  error.privileged = privileged;
  return error;
}

TEST(ErrorWords, EveryDiskErrorReadsAsASentence) {
  DiskError readFailure = Error(DiskErrorKind::kReadFailed, "/dev/sdb", EIO, true);
  readFailure.position = 4096;
  // The three kAccessDenied rows share EACCES, so the flags alone pick the wording: neither gives
  // "cannot read", raw gives "needs root", raw with privileged gives "refused even to root". The
  // text is a std::string because some rows append strerror's message, which belongs to the C
  // library and is not spelled out here.
  const struct {
    DiskError error;
    std::string text;
  } cases[] = {
      {Error(DiskErrorKind::kAccessDenied, "/dev/sdb1", EACCES, true),
       "permission denied: raw access to /dev/sdb1 needs root"},
      {Error(DiskErrorKind::kAccessDenied, "/dev/vda", EACCES, true, true),
       "permission denied: raw access to /dev/vda is refused even to root here"},
      {Error(DiskErrorKind::kAccessDenied, "a.img", EACCES),
       "permission denied: cannot read a.img"},
      {Error(DiskErrorKind::kNoSuchVolume, "Q:"), "no such volume: Q:"},
      {Error(DiskErrorKind::kNoSuchDrive, "7"), "no such physical drive: 7"},
      {Error(DiskErrorKind::kNotFound, "x.img", ENOENT), "no such file or device: x.img"},
      {Error(DiskErrorKind::kNotAnImage, "/tmp"), "not a regular file or block device: /tmp"},
      {Error(DiskErrorKind::kNoFreeLetter, "z.img"), "no free drive letter left for z.img"},
      {readFailure, std::string("read error on /dev/sdb at byte 4096: ") + std::strerror(EIO)},
      {Error(DiskErrorKind::kOther, "/dev/sdc", EINVAL),
       std::string("cannot open /dev/sdc: ") + std::strerror(EINVAL)},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(DiskErrorText(c.error), c.text);
}

TEST(ErrorWords, ImageFormatErrorsNameTheSegmentOrTheLibrarysReason) {
  // Paired with a row of the same kind that has no detail, where the sentence must end at the
  // name, without a dangling colon.
  DiskError corrupt = Error(DiskErrorKind::kCorruptImage, "d.E01");
  corrupt.detail = "unsupported segment file signature";
  DiskError checksum = Error(DiskErrorKind::kChecksumMismatch, "d.E01");
  checksum.position = 32768;
  DiskError truncated = Error(DiskErrorKind::kSegmentTruncated, "d.003");
  // Counted in bytes of the whole image, as the expected sentence says, not within d.003.
  truncated.position = 1000;
  DiskError notBuiltIn = Error(DiskErrorKind::kFormatNotBuiltIn, "d.E01");
  notBuiltIn.detail = "E01";
  // The subject's role changes with the kind: kMissingSegment names the absent segment (d.E07),
  // kSetIncomplete the last one present (d.E06).
  const struct {
    DiskError error;
    std::string text;
  } cases[] = {
      {Error(DiskErrorKind::kMissingSegment, "d.E07"), "a segment of the image is missing: d.E07"},
      {Error(DiskErrorKind::kSetIncomplete, "d.E06"),
       "the image's segments end at d.E06 without the closing segment: a segment after it is "
       "missing, or one is cut short"},
      {corrupt, "damaged image d.E01: unsupported segment file signature"},
      {Error(DiskErrorKind::kCorruptImage, "d.E01"), "damaged image d.E01"},
      {checksum, "damaged image d.E01: the data at byte 32768 does not match its stored checksum"},
      {truncated,
       "segment d.003 is cut short: it ends at byte 1000 of the image, before the segments after "
       "it begin"},
      {notBuiltIn,
       "d.E01 is an Expert Witness (E01) image, which this build of rozodo cannot read (it was "
       "built without its library)"},
  };
  for (const auto& c : cases) EXPECT_EQ(DiskErrorText(c.error), c.text);
}

TEST(ErrorWords, SaveProblemsNameTheCauseAndTheVolumesReason) {
  using carve::SaveProblem;
  using carve::SaveProblemKind;
  // The fields are the kind, the system code and the volume's own error, left empty unless the
  // volume is the cause.
  EXPECT_EQ(SaveProblemText({SaveProblemKind::kCannotWrite, ENOSPC, {}}),
            std::string("cannot write the file: ") + std::strerror(ENOSPC));
  EXPECT_EQ(SaveProblemText({SaveProblemKind::kNoDestination, 0, {}}),
            "no destination directory was chosen");
  // The nested error reads as DiskErrorText words it, after the prefix. Its code is 0, yet the
  // words match the ENOENT row above, so they come from the kind.
  EXPECT_EQ(
      SaveProblemText({SaveProblemKind::kVolumeLost, 0, Error(DiskErrorKind::kNotFound, "d.img")}),
      "the volume went away while it was read: no such file or device: d.img");
}

}  // namespace
}  // namespace rozodo::cli
