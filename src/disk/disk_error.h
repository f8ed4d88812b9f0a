#pragma once
// Why a disk operation failed, as a value: what went wrong, the system's own error code and
// what it concerned. The disk layer never words an error; each front end turns these values
// into sentences in its own language, in one place.
#include <cstdint>
#include <string>
#include <string_view>

namespace rozodo::disk {

enum class DiskErrorKind {
  kNone,
  kNotADevicePath,    // not of the form \\.\X: or \\.\PhysicalDriveN
  kNoSuchVolume,      // no volume has that letter
  kNoSuchDrive,       // no physical drive has that number
  kNotFound,          // no file or device at that path
  kAccessDenied,      // refused by the system; `rawDevice` tells that raw access needs rights
  kNoMedium,          // no medium or no device behind the node
  kBusy,              // held exclusively by someone else
  kNotAnImage,        // neither a regular file nor a block device
  kSizeUnknown,       // the size of the image or device cannot be found
  kNoFreeLetter,      // every drive letter is taken
  kMisaligned,        // a read that does not start on a 512-byte sector boundary
  kBadPosition,       // a negative position, or a move the port does not serve
  kReadFailed,        // the device reported an error while reading (`position` tells where)
  kInvalidHandle,     // a handle that is not open
  kUnsupported,       // a control request the port does not serve
  kNoDriveNumber,     // the volume lies on no known physical drive
  kFormatNotBuiltIn,  // an image format this build cannot read; `detail` names it ("E01")
  kMissingSegment,    // a segment of a multi-file image is absent; `subject` is its path
  kSegmentTruncated,  // a segment holds fewer bytes than its place in the set needs
  kSetIncomplete,     // the set's last segment found (`subject`) is not its closing one
  kCorruptImage,      // the image's format library refused it; `detail` is the library's reason
  kChecksumMismatch,  // the image's stored checksum disagrees with its data at `position`
  kOther,             // anything else: `systemCode` tells what
};

struct DiskError {
  DiskErrorKind kind = DiskErrorKind::kNone;
  int systemCode = 0;          // errno on Linux, GetLastError() on Windows; 0 when none applies
  std::string subject;         // the path, letter ("Q:") or drive number concerned
  std::uint64_t position = 0;  // the byte position of a failed read
  bool rawDevice = false;      // the subject is a raw device, not an image file
  bool privileged = false;     // the process already had root or administrator rights
  std::string detail;          // a format's name, or a library's own words for what is wrong

  explicit operator bool() const { return kind != DiskErrorKind::kNone; }
};

inline DiskError MakeDiskError(DiskErrorKind kind, std::string subject, int systemCode = 0) {
  DiskError error;
  error.kind = kind;
  error.subject = std::move(subject);
  error.systemCode = systemCode;
  return error;
}

// A stable name for the kind ("access_denied"), for machine-readable reports.
std::string_view DiskErrorKindName(DiskErrorKind kind);

}  // namespace rozodo::disk
