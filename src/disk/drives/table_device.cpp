// The device port over a drive table. Device paths in the Windows form are looked up in the
// table; everything is opened read-only through its image source, whatever access is asked, so
// not even a mistaken caller can write to a disk through this port.
#include "disk/drives/table_device.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <string_view>

#include "core/constants.h"
#include "disk/drives/reported_size.h"

namespace rozodo::disk {

namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kDrivePrefix = "physicaldrive";
constexpr std::uint32_t kFileDeviceDisk = 7;

// Only `text` is folded to lower case, so `prefix` must already be lower case, as kDrivePrefix is.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

std::string LetterText(char letter) {
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) + ":";
}

}  // namespace

TableDevice::TableDevice(DriveTable table) : table_(std::move(table)) {}

TableDevice::~TableDevice() = default;

// The mutex, source cache and thread errors start fresh in the new object. Open handles carry on,
// since each holds its own shared pointer to its source.
TableDevice::TableDevice(TableDevice&& other) noexcept
    : table_(std::move(other.table_)), handles_(std::move(other.handles_)) {}

std::optional<char> TableDevice::AttachImage(const std::string& path, DiskError& error) {
  const std::lock_guard lock(mutex_);
  return table_.AttachImage(path, error);
}

// Returns false so that a bool method can record the error and leave in one statement.
bool TableDevice::Fail(DiskError error) {
  errors_.Set(std::move(error));
  return false;
}

std::optional<DriveEntry> TableDevice::EntryOfDevicePath(const std::string& path) {
  std::string_view rest(path);
  if (!rest.starts_with(kDevicePrefix)) {
    Fail(MakeDiskError(DiskErrorKind::kNotADevicePath, path));
    return std::nullopt;
  }
  rest.remove_prefix(kDevicePrefix.size());
  if (rest.size() == 2 && IsLetter(rest[0]) && rest[1] == ':') {
    if (const DriveEntry* entry = table_.FindVolume(rest[0])) return *entry;
    Fail(MakeDiskError(DiskErrorKind::kNoSuchVolume, LetterText(rest[0])));
    return std::nullopt;
  }
  if (StartsWithNoCase(rest, kDrivePrefix)) {
    rest.remove_prefix(kDrivePrefix.size());
    std::int32_t number = 0;
    // The digits must reach the end of the path: "PhysicalDrive12" gives 12, while
    // "PhysicalDrive1x", a missing number or one too large for 32 bits falls through to
    // kNotADevicePath.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (error == std::errc() && end == rest.data() + rest.size() && !rest.empty()) {
      if (const DriveEntry* entry = table_.FindDisk(number)) return *entry;
      Fail(MakeDiskError(DiskErrorKind::kNoSuchDrive, std::string(rest)));
      return std::nullopt;
    }
  }
  Fail(MakeDiskError(DiskErrorKind::kNotADevicePath, path));
  return std::nullopt;
}

// The lock covers the lookup alone and is released before the caller uses the pointer, so a handle
// must not be closed while another thread is still working with it.
TableDevice::Open* TableDevice::Find(DeviceHandle handle) {
  const std::lock_guard lock(mutex_);
  Open* open = handles_.Find(handle);
  if (!open) Fail(MakeDiskError(DiskErrorKind::kInvalidHandle, std::to_string(handle)));
  return open;
}

DeviceHandle TableDevice::CreateFileA(const std::string& path, std::uint32_t /*desiredAccess*/,
                                      std::uint32_t /*shareMode*/,
                                      std::uint32_t /*creationDisposition*/,
                                      std::uint32_t /*flagsAndAttributes*/) {
  // A copy rather than a pointer, because AttachImage on another thread may reallocate the table's
  // vectors once the lock is released.
  std::optional<DriveEntry> entry;
  {
    const std::lock_guard lock(mutex_);
    entry = EntryOfDevicePath(path);
  }
  if (!entry) return kInvalidHandleValue;
  DiskError error;
  // Opened outside the lock: opening a device that is slow to answer holds up no one else.
  std::shared_ptr<ImageSource> source = sources_.Open(entry->path, error);
  if (!source) {
    Fail(std::move(error));
    return kInvalidHandleValue;
  }
  const std::lock_guard lock(mutex_);
  // The drive number and ordinal are copied into the handle, so DeviceIoControl can answer later
  // without going back to the table.
  return handles_.Add(
      Open{std::move(source), entry->path, 0, entry->diskNumber, entry->partitionOrdinal});
}

std::uint32_t TableDevice::SetFilePointer(DeviceHandle handle, std::int32_t distanceLow,
                                          std::int32_t* distanceHigh, std::uint32_t moveMethod) {
  Open* open = Find(handle);
  if (!open) return kInvalidSetFilePointer;
  // Only absolute moves are supported; a move relative to the current position or the end is
  // refused and leaves the position as it was.
  if (moveMethod != kFileBegin) {
    Fail(MakeDiskError(DiskErrorKind::kBadPosition, open->path));
    return kInvalidSetFilePointer;
  }
  const std::optional<std::uint64_t> position = FilePointerPosition(distanceLow, distanceHigh);
  if (!position) {
    Fail(MakeDiskError(DiskErrorKind::kBadPosition, open->path));
    return kInvalidSetFilePointer;
  }
  // Neither alignment nor the source's size is checked here; ReadFile and MapCachedBytes test the
  // alignment when they use the position.
  open->position = *position;
  // The new position goes back in two halves: 0x120000000 stores 1 in the high part and returns
  // 0x20000000.
  if (distanceHigh) *distanceHigh = static_cast<std::int32_t>(open->position >> 32);
  return static_cast<std::uint32_t>(open->position);
}

bool TableDevice::ReadFile(DeviceHandle handle, std::uint8_t* buffer, std::uint32_t count,
                           std::uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  Open* open = Find(handle);
  if (!open) return false;
  if (open->position % core::kSectorBytes != 0) {
    // A raw device refuses such a read; an image must behave the same way.
    DiskError error = MakeDiskError(DiskErrorKind::kMisaligned, open->path);
    error.position = open->position;
    return Fail(std::move(error));
  }
  DiskError error;
  const std::uint64_t delivered = open->source->ReadAt(open->position, buffer, count, error);
  // Bytes delivered before an error still count: if 4096 are asked for and 1024 arrive, the
  // position moves by 1024 and `bytesRead` says 1024, even though the call then returns false.
  open->position += delivered;
  if (bytesRead) *bytesRead = static_cast<std::uint32_t>(delivered);
  if (error) return Fail(std::move(error));
  return true;
}

// Works at the handle's current position without moving it. A misaligned position gives null with
// no error recorded, unlike ReadFile; an unknown handle does record one, through Find.
MappedBytesPtr TableDevice::MapCachedBytes(DeviceHandle handle, std::uint32_t count) {
  Open* open = Find(handle);
  if (!open || open->position % core::kSectorBytes != 0) return nullptr;
  return open->source->MapCached(open->position, count);
}

bool TableDevice::CloseHandle(DeviceHandle handle) {
  if (!Find(handle)) return false;
  // Taken only after Find has returned: Find locks the same non-recursive mutex, so holding it
  // across that call would deadlock.
  const std::lock_guard lock(mutex_);
  handles_.Erase(handle);
  return true;
}

bool TableDevice::DeviceIoControl(DeviceHandle handle, std::uint32_t controlCode,
                                  const void* /*in*/, std::uint32_t /*inSize*/, void* out,
                                  std::uint32_t outSize, std::uint32_t* bytesReturned) {
  if (bytesReturned) *bytesReturned = 0;
  Open* open = Find(handle);
  if (!open) return false;
  // The drive number query is the one request answered here, and only into a buffer that can hold
  // the whole structure.
  if (controlCode != kIoctlStorageGetDeviceNumber || out == nullptr ||
      outSize < sizeof(StorageDeviceNumber)) {
    return Fail(MakeDiskError(DiskErrorKind::kUnsupported, open->path));
  }
  // A negative number means the listing found no physical drive for this volume; it must not reach
  // the unsigned cast below, where -1 would become 4294967295.
  if (open->diskNumber < 0) return Fail(MakeDiskError(DiskErrorKind::kNoDriveNumber, open->path));
  StorageDeviceNumber answer;
  answer.DeviceType = kFileDeviceDisk;
  answer.DeviceNumber = static_cast<std::uint32_t>(open->diskNumber);
  answer.PartitionNumber = static_cast<std::uint32_t>(open->partitionOrdinal);
  // Copied bytewise because `out` is an untyped buffer whose alignment is not known.
  std::memcpy(out, &answer, sizeof answer);
  if (bytesReturned) *bytesReturned = sizeof answer;
  return true;
}

bool TableDevice::GetDiskFreeSpaceExA(const std::string& rootPath, std::uint64_t* freeToCaller,
                                      std::uint64_t* totalBytes, std::uint64_t* totalFree) {
  // Cleared first, so each failing path leaves zeros. VolumeTotalBytes ignores the returned bool,
  // and VolumeSectorCount takes a total of zero as the sign to read the partition table instead.
  if (freeToCaller) *freeToCaller = 0;
  if (totalBytes) *totalBytes = 0;
  if (totalFree) *totalFree = 0;
  // Accepts "C:" and "C:\" in either case; a bare "C" or a longer path is refused.
  const bool rootForm = (rootPath.size() == 2 || (rootPath.size() == 3 && rootPath[2] == '\\')) &&
                        IsLetter(rootPath[0]) && rootPath[1] == ':';
  if (!rootForm) return Fail(MakeDiskError(DiskErrorKind::kNotADevicePath, rootPath));
  DriveEntry volume;
  {
    const std::lock_guard lock(mutex_);
    const DriveEntry* entry = table_.FindVolume(rootPath[0]);
    if (!entry) return Fail(MakeDiskError(DiskErrorKind::kNoSuchVolume, LetterText(rootPath[0])));
    // Copied so that the size query, which may have to open a slow device, runs without the lock.
    volume = *entry;
  }
  DiskError error;
  const std::optional<std::uint64_t> bytes = VolumeReportedBytes(
      volume,
      [&](DiskError& sourceError) -> std::optional<std::uint64_t> {
        // Runs only if VolumeReportedBytes calls it, so a volume whose file system answers for its
        // size is not opened here.
        const std::shared_ptr<ImageSource> source = sources_.Open(volume.path, sourceError);
        if (!source) return std::nullopt;
        return source->Size();
      },
      error);
  if (!bytes) return Fail(std::move(error));
  // Only the total is filled in; both free space figures stay zero on success too.
  if (totalBytes) *totalBytes = *bytes;
  return true;
}

}  // namespace rozodo::disk
