/*
 * Turns a failure kind into a fixed lower-case word through one stateless switch; the error's
 * other fields play no part.
 */
#include "disk/disk_error.h"

namespace rozodo::disk {

// The returned view points at a string literal, so it stays valid for the whole run and the caller
// frees nothing.
std::string_view DiskErrorKindName(DiskErrorKind kind) {
  // Every enumerator has its case and there is no default, so a compiler that checks enum switches
  // can warn when a new kind is added without a name.
  switch (kind) {
    case DiskErrorKind::kNone:
      return "none";
    case DiskErrorKind::kNotADevicePath:
      return "not_a_device_path";
    case DiskErrorKind::kNoSuchVolume:
      return "no_such_volume";
    case DiskErrorKind::kNoSuchDrive:
      return "no_such_drive";
    case DiskErrorKind::kNotFound:
      return "not_found";
    case DiskErrorKind::kAccessDenied:
      return "access_denied";
    case DiskErrorKind::kNoMedium:
      return "no_medium";
    case DiskErrorKind::kBusy:
      return "busy";
    case DiskErrorKind::kNotAnImage:
      return "not_an_image";
    case DiskErrorKind::kSizeUnknown:
      return "size_unknown";
    case DiskErrorKind::kNoFreeLetter:
      return "no_free_letter";
    case DiskErrorKind::kMisaligned:
      return "misaligned";
    case DiskErrorKind::kBadPosition:
      return "bad_position";
    case DiskErrorKind::kReadFailed:
      return "read_failed";
    case DiskErrorKind::kInvalidHandle:
      return "invalid_handle";
    case DiskErrorKind::kUnsupported:
      return "unsupported";
    case DiskErrorKind::kNoDriveNumber:
      return "no_drive_number";
    case DiskErrorKind::kFormatNotBuiltIn:
      return "format_not_built_in";
    case DiskErrorKind::kMissingSegment:
      return "missing_segment";
    case DiskErrorKind::kSegmentTruncated:
      return "segment_truncated";
    case DiskErrorKind::kSetIncomplete:
      return "set_incomplete";
    case DiskErrorKind::kCorruptImage:
      return "corrupt_image";
    case DiskErrorKind::kChecksumMismatch:
      return "checksum_mismatch";
    case DiskErrorKind::kOther:
      return "other";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer; it then
  // reads the same as kOther.
  return "other";
}

}  // namespace rozodo::disk
