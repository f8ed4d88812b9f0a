#include "cli/error_words.h"

namespace rozodo::cli {

namespace {

std::string FormatName(const std::string& format) {
  // Only "E01" is spelled out; any other format name passes through unchanged into the sentence
  // for a format that is not built in.
  return format == "E01" ? "Expert Witness (E01)" : format;
}

std::string AccessDeniedText(const disk::DiskError& error) {
  // Decided before the privilege test: for an ordinary file the advice about raw access would
  // mislead, so `privileged` counts only for raw devices.
  if (!error.rawDevice) return "permission denied: cannot read " + error.subject;
  // Root can still be refused, by a container's device rules or a security module.
  return error.privileged ? "permission denied: raw access to " + error.subject +
                                " is refused even to " + PrivilegedRoleText() + " here"
                          : "permission denied: raw access to " + error.subject + " needs " +
                                RawAccessRequirementText();
}

}  // namespace

std::string DiskErrorText(const disk::DiskError& error) {
  using disk::DiskErrorKind;
  const std::string& what = error.subject;
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a kind added without its words.
  switch (error.kind) {
    case DiskErrorKind::kNone:
      return "no error";
    case DiskErrorKind::kNotADevicePath:
      return "not a device path: " + what;
    case DiskErrorKind::kNoSuchVolume:
      return "no such volume: " + what;
    case DiskErrorKind::kNoSuchDrive:
      return "no such physical drive: " + what;
    case DiskErrorKind::kNotFound:
      return "no such file or device: " + what;
    case DiskErrorKind::kAccessDenied:
      return AccessDeniedText(error);
    case DiskErrorKind::kNoMedium:
      return "no medium or device behind " + what;
    case DiskErrorKind::kBusy:
      return "device busy: " + what;
    case DiskErrorKind::kNotAnImage:
      return "not a regular file or block device: " + what;
    case DiskErrorKind::kSizeUnknown:
      return "cannot tell the size of " + what;
    case DiskErrorKind::kNoFreeLetter:
      return "no free drive letter left for " + what;
    // The position is a byte offset, not a sector number: 1000 is reported here because it lies
    // between the boundaries 512 and 1024.
    case DiskErrorKind::kMisaligned:
      return "read at byte " + std::to_string(error.position) + " of " + what +
             " is off a 512-byte sector boundary";
    case DiskErrorKind::kBadPosition:
      return "cannot position " + what + " there";
    case DiskErrorKind::kReadFailed:
      return "read error on " + what + " at byte " + std::to_string(error.position) + ": " +
             SystemErrorText(error.systemCode);
    case DiskErrorKind::kInvalidHandle:
      return "invalid handle " + what;
    case DiskErrorKind::kUnsupported:
      return "unsupported device request on " + what;
    case DiskErrorKind::kNoDriveNumber:
      return "no physical drive known for " + what;
    case DiskErrorKind::kFormatNotBuiltIn:
      return what + " is an " + FormatName(error.detail) +
             " image, which this build of rozodo cannot read (it was built without its library)";
    case DiskErrorKind::kMissingSegment:
      return "a segment of the image is missing: " + what;
    // The subject is the segment, but the position counts bytes of the whole image, not of that
    // segment.
    case DiskErrorKind::kSegmentTruncated:
      return "segment " + what + " is cut short: it ends at byte " +
             std::to_string(error.position) + " of the image, before the segments after it begin";
    case DiskErrorKind::kSetIncomplete:
      return "the image's segments end at " + what +
             " without the closing segment: a segment after it is missing, or one is cut short";
    case DiskErrorKind::kCorruptImage:
      // The detail is optional, and its colon goes with it: an empty detail ends the sentence
      // right after the image's name.
      return "damaged image " + what + (error.detail.empty() ? "" : ": " + error.detail);
    case DiskErrorKind::kChecksumMismatch:
      return "damaged image " + what + ": the data at byte " + std::to_string(error.position) +
             " does not match its stored checksum";
    // Leaves the switch for the general sentence at the end, where the system's own text has to
    // explain the failure.
    case DiskErrorKind::kOther:
      break;
  }
  return "cannot open " + what + ": " + SystemErrorText(error.systemCode);
}

std::string SaveProblemText(const carve::SaveProblem& problem) {
  using carve::SaveProblemKind;
  switch (problem.kind) {
    case SaveProblemKind::kNone:
      return "saved";
    case SaveProblemKind::kNoDestination:
      return "no destination directory was chosen";
    case SaveProblemKind::kInvalidName:
      return "the entry's name is not a plain file name";
    case SaveProblemKind::kDestinationUnusable:
      return "the destination directory cannot be used: " + SystemErrorText(problem.systemCode);
    case SaveProblemKind::kDestinationNotDirectory:
      return "the destination is not a directory";
    case SaveProblemKind::kNameIsDirectory:
      return "a directory of that name is in the way";
    case SaveProblemKind::kCannotCreate:
      return "cannot create the file: " + SystemErrorText(problem.systemCode);
    case SaveProblemKind::kCannotWrite:
      return "cannot write the file: " + SystemErrorText(problem.systemCode);
    case SaveProblemKind::kCannotReplace:
      return "cannot give the file its name: " + SystemErrorText(problem.systemCode);
    case SaveProblemKind::kVolumeNotOpened:
      return "cannot open the volume: " + DiskErrorText(problem.disk);
    case SaveProblemKind::kVolumeLost:
      return "the volume went away while it was read: " + DiskErrorText(problem.disk);
    case SaveProblemKind::kFindingsUnreadable:
      return "what the deep pass found for the entry could not be read back from its temporary "
             "file";
  }
  return "not saved";
}

}  // namespace rozodo::cli
