#pragma once
// Why a file was not saved, as a value. The front end words it for the user (see
// WindowPort::DescribeSaveProblem); the engine only records what happened.
#include "disk/disk_error.h"

namespace rozodo::carve {

enum class SaveProblemKind {
  kNone,
  kNoDestination,            // no directory was chosen
  kInvalidName,              // the entry's name is no plain file name
  kDestinationUnusable,      // the directory cannot be reached (`systemCode` tells why)
  kDestinationNotDirectory,  // the destination is not a directory
  kNameIsDirectory,          // a directory of that name is in the way
  kCannotCreate,             // the file could not be created
  kCannotWrite,              // writing or flushing failed (a full disk, say)
  kCannotReplace,            // the finished file could not take its name
  kVolumeNotOpened,          // the volume could not be opened (`disk` tells why)
  kVolumeLost,               // the volume went away while the file was read (`disk` tells why)
  kFindingsUnreadable,       // what the deep pass found for the entry could not be read back
};

struct SaveProblem {
  SaveProblemKind kind = SaveProblemKind::kNone;
  int systemCode = 0;    // errno (or GetLastError) of a failed file operation
  disk::DiskError disk;  // the volume's error, for the two volume kinds

  explicit operator bool() const { return kind != SaveProblemKind::kNone; }
};

}  // namespace rozodo::carve
