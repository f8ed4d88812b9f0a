/*
 * Answers Win32-style device calls from byte buffers held in memory, so code that reads raw
 * volumes and physical drives can run without a disk. Buffers are registered under a volume letter
 * or drive number; opening a device path yields a handle that shares the buffer and carries its
 * own position. Positioning must come before a read or a mapping that is to start elsewhere, since
 * both work from the handle's current position. Fault settings are consulted during the calls to
 * make them fail or come up short, and counters record what the caller asked for.
 */
#include "support/memory_device.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/constants.h"
#include "core/sector_extent.h"

namespace rozodo::disk {

namespace {

// The cast to unsigned char matters: toupper is undefined for negative values, which a plain char
// can hold. Letters pass through here before they reach the volume map, so "c:" and "C:" name the
// same volume.
char UpperLetter(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kDrivePrefix = "PhysicalDrive";

}  // namespace

// A mutex cannot be moved, so the new device starts with its own. Nothing locks `other`, so no
// other thread may be using it during the move.
MemoryDevice::MemoryDevice(MemoryDevice&& other) noexcept
    : volumes_(std::move(other.volumes_)),
      drives_(std::move(other.drives_)),
      handles_(std::move(other.handles_)),
      faults_(std::move(other.faults_)),
      mapping_(other.mapping_),
      calls_(std::move(other.calls_)) {}

void MemoryDevice::AddVolume(char letter, core::ByteBuffer bytes, std::int32_t diskNumber) {
  AddVolume(letter, std::make_shared<const core::ByteBuffer>(std::move(bytes)), diskNumber);
}

// Adding a letter that already exists replaces the volume and drops its reported size. Handles
// opened earlier keep the old bytes, because each shares ownership of the buffer it was opened on.
void MemoryDevice::AddVolume(char letter, std::shared_ptr<const core::ByteBuffer> bytes,
                             std::int32_t diskNumber) {
  const std::lock_guard lock(mutex_);
  volumes_[UpperLetter(letter)] = Volume{std::move(bytes), diskNumber, std::nullopt};
}

// Changes only the size that free space queries report; reads still end at the real buffer. The
// volume must have been added before, as `at` throws for an unknown letter.
void MemoryDevice::SetReportedTotalBytes(char letter, std::uint64_t totalBytes) {
  const std::lock_guard lock(mutex_);
  volumes_.at(UpperLetter(letter)).reportedTotalBytes = totalBytes;
}

void MemoryDevice::SetDiskNumber(char letter, std::int32_t diskNumber) {
  const std::lock_guard lock(mutex_);
  volumes_.at(UpperLetter(letter)).diskNumber = diskNumber;
}

void MemoryDevice::AddPhysicalDrive(std::int32_t number, core::ByteBuffer bytes) {
  const std::lock_guard lock(mutex_);
  drives_[number] = std::make_shared<const core::ByteBuffer>(std::move(bytes));
}

// Only later opens and queries by letter miss the volume. A handle already open can go on reading,
// since it holds its own share of the bytes.
void MemoryDevice::RemoveVolume(char letter) {
  const std::lock_guard lock(mutex_);
  volumes_.erase(UpperLetter(letter));
}

DeviceHandle MemoryDevice::CreateFileA(const std::string& path, std::uint32_t desiredAccess,
                                       std::uint32_t /*shareMode*/,
                                       std::uint32_t /*creationDisposition*/,
                                       std::uint32_t /*flagsAndAttributes*/) {
  const std::lock_guard lock(mutex_);
  // Counted and recorded before any check, so refused opens show up in the calls too. The access
  // mode is only noted, never enforced.
  ++calls_.opens;
  calls_.openedPaths.push_back(path);
  calls_.openAccess.push_back(desiredAccess);
  // A refused open, as a raw device refuses a process without the rights.
  if (faults_.failOpen) return Fail(kInvalidHandleValue, DiskErrorKind::kAccessDenied, path);
  // The count already includes this call, so the setting is 1-based: with 3, the first two opens
  // go ahead and the third and later ones fail.
  if (faults_.openFailsFromCall && calls_.opens >= *faults_.openFailsFromCall) {
    return Fail(kInvalidHandleValue, DiskErrorKind::kNoMedium, path);
  }
  std::string_view rest(path);
  if (!rest.starts_with(kDevicePrefix)) {
    return Fail(kInvalidHandleValue, DiskErrorKind::kNotADevicePath, path);
  }
  rest.remove_prefix(kDevicePrefix.size());

  Open open;
  // After the prefix is removed, exactly a letter and a colon is a volume. "C:\" has three
  // characters, so it falls through and is refused as not a device path.
  if (rest.size() == 2 && rest[1] == ':') {
    auto it = volumes_.find(UpperLetter(rest[0]));
    if (it == volumes_.end()) {
      return Fail(kInvalidHandleValue, DiskErrorKind::kNoSuchVolume,
                  std::string(1, UpperLetter(rest[0])) + ":");
    }
    open.bytes = it->second.bytes;
    open.volumeLetter = it->first;
  } else if (rest.starts_with(kDrivePrefix)) {
    rest.remove_prefix(kDrivePrefix.size());
    std::int32_t number = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // The number must use up the rest of the path: "PhysicalDrive1" gives 1, while
    // "PhysicalDrive1x" and a bare "PhysicalDrive" are refused.
    if (error != std::errc() || end != rest.data() + rest.size()) {
      return Fail(kInvalidHandleValue, DiskErrorKind::kNotADevicePath, path);
    }
    auto it = drives_.find(number);
    if (it == drives_.end()) {
      return Fail(kInvalidHandleValue, DiskErrorKind::kNoSuchDrive, std::string(rest));
    }
    open.bytes = it->second;
  } else {
    return Fail(kInvalidHandleValue, DiskErrorKind::kNotADevicePath, path);
  }
  return handles_.Add(std::move(open));
}

std::uint32_t MemoryDevice::SetFilePointer(DeviceHandle handle, std::int32_t distanceLow,
                                           std::int32_t* distanceHigh, std::uint32_t moveMethod) {
  const std::lock_guard lock(mutex_);
  ++calls_.positions;
  Open* open = handles_.Find(handle);
  if (!open || moveMethod != kFileBegin || faults_.failPosition) return kInvalidSetFilePointer;
  const std::optional<std::uint64_t> position = FilePointerPosition(distanceLow, distanceHigh);
  if (!position) return kInvalidSetFilePointer;
  open->position = static_cast<std::int64_t>(*position);
  // The new position goes back in two halves, as Win32 does it: 0x100000200 puts 1 in the high
  // part and returns 0x200.
  if (distanceHigh) *distanceHigh = static_cast<std::int32_t>(*position >> 32);
  return static_cast<std::uint32_t>(*position);
}

namespace {

// A view of device bytes that co-owns its buffer, so it stays valid after the handle is closed or
// the volume removed. A default DiskError means the mapping is intact; one that tests true marks
// it as lost.
class MemoryMapping : public MappedBytes {
 public:
  MemoryMapping(std::shared_ptr<const core::ByteBuffer> owner, core::ByteView bytes,
                DiskError lostError)
      : owner_(std::move(owner)), bytes_(bytes), lostError_(std::move(lostError)) {}
  core::ByteView bytes() const override { return bytes_; }
  bool lost() const override { return static_cast<bool>(lostError_); }
  DiskError lostError() const override { return lostError_; }

 private:
  std::shared_ptr<const core::ByteBuffer> owner_;
  core::ByteView bytes_;
  DiskError lostError_;
};

}  // namespace

// Returns null whenever the range cannot be mapped whole, and then counts no mapping. Unlike a
// read, it neither shortens a range that runs past the end nor moves the handle's position.
MappedBytesPtr MemoryDevice::MapCachedBytes(DeviceHandle handle, std::uint32_t count) {
  const std::lock_guard lock(mutex_);
  Open* found = handles_.Find(handle);
  if (!mapping_.serve || !found) return nullptr;
  const Open& open = *found;
  const auto size = static_cast<std::int64_t>(open.bytes->size());
  if (count == 0 || open.position % core::kSectorBytes != 0 || open.position + count > size) {
    return nullptr;
  }
  // Bad sectors are never in the page cache: a range holding one is read instead.
  const core::SectorExtent range = core::SectorExtent::OfBytes(open.position, count);
  for (const auto& [first, last] : faults_.unreadableSectors) {
    if (core::SectorExtent::FromFirstLast(first, last).Overlaps(range)) return nullptr;
  }
  ++calls_.mappings;
  if (mapping_.lose) {
    // What a lost mapping shows: zeros where the file's bytes were.
    auto zeros = std::make_shared<const core::ByteBuffer>(count, std::uint8_t{0});
    DiskError error = MakeDiskError(DiskErrorKind::kReadFailed, "mapping", EIO);
    error.position = static_cast<std::uint64_t>(open.position);
    return std::make_shared<MemoryMapping>(zeros, core::ByteView(*zeros), std::move(error));
  }
  return std::make_shared<MemoryMapping>(
      open.bytes, core::ByteView(open.bytes->data() + open.position, count), DiskError{});
}

bool MemoryDevice::ReadFile(DeviceHandle handle, std::uint8_t* buffer, std::uint32_t count,
                            std::uint32_t* bytesRead) {
  *bytesRead = 0;
  std::unique_lock lock(mutex_);
  ++calls_.reads;
  Open* found = handles_.Find(handle);
  if (!found) return false;
  Open& open = *found;
  calls_.readPositions.push_back(open.position);
  const std::string subject =
      open.volumeLetter ? std::string(1, *open.volumeLetter) + ":" : "drive";
  if (faults_.failRead) return Fail(false, DiskErrorKind::kReadFailed, subject, EIO);
  // Raw devices only read on sector boundaries.
  if (open.position % core::kSectorBytes != 0) {
    return Fail(false, DiskErrorKind::kMisaligned, subject);
  }

  const auto size = static_cast<std::int64_t>(open.bytes->size());
  // At or past the end this becomes 0, and the read succeeds with no bytes unless it meets a bad
  // sector.
  std::int64_t want =
      std::min<std::int64_t>(count, std::max<std::int64_t>(0, size - open.position));
  // The position advances by the shortened amount, so a limit that is not a multiple of the sector
  // size leaves the next read misaligned.
  if (faults_.maxBytesPerRead) want = std::min<std::int64_t>(want, *faults_.maxBytesPerRead);
  bool ok = true;
  for (const auto& [first, last] : faults_.unreadableSectors) {
    const core::SectorExtent bad = core::SectorExtent::FromFirstLast(first, last);
    // A read of nothing still fails when it starts on a bad sector.
    const core::SectorExtent touched =
        want > 0 ? core::SectorExtent::OfBytes(open.position, want)
                 : core::SectorExtent{open.position / core::kSectorBytes, 1};
    if (bad.Overlaps(touched)) {
      // Cuts the read off just before the bad range. With 512-byte sectors, reading 4096 bytes
      // from 0 with sectors 2 to 3 bad leaves 1024. Later ranges are tested against what is left,
      // so the earliest bad sector wins whatever their order.
      want = std::max<std::int64_t>(0, bad.firstByte() - open.position);
      ok = false;
    }
  }
  // Taken while the lock is held, because `open` may no longer be valid once it is released:
  // another thread can close the handle. The shared pointer keeps the bytes alive for the copy.
  const std::shared_ptr<const core::ByteBuffer> bytes = open.bytes;
  const std::int64_t from = open.position;
  // A failing read also moves on by the bytes it delivers, so the next one starts on the bad
  // sector itself and fails with none.
  open.position += want;
  // The copy runs outside the lock, as a device's read does: reads on other handles go on.
  lock.unlock();
  if (want > 0) std::memcpy(buffer, bytes->data() + from, static_cast<std::size_t>(want));
  *bytesRead = static_cast<std::uint32_t>(want);
  if (!ok) {
    ++calls_.failedReads;
    return Fail(false, DiskErrorKind::kReadFailed, subject, EIO);
  }
  return true;
}

bool MemoryDevice::CloseHandle(DeviceHandle handle) {
  const std::lock_guard lock(mutex_);
  ++calls_.closes;
  return handles_.Erase(handle);
}

bool MemoryDevice::DeviceIoControl(DeviceHandle handle, std::uint32_t controlCode,
                                   const void* /*in*/, std::uint32_t /*inSize*/, void* out,
                                   std::uint32_t outSize, std::uint32_t* bytesReturned) {
  const std::lock_guard lock(mutex_);
  ++calls_.deviceNumberQueries;
  if (bytesReturned) *bytesReturned = 0;
  Open* found = handles_.Find(handle);
  // Only handles opened by volume letter can answer; a physical drive handle has no letter and is
  // refused. The size check protects the copy into `out` below.
  if (!found || controlCode != kIoctlStorageGetDeviceNumber ||
      outSize < sizeof(StorageDeviceNumber) || faults_.failDeviceNumber || !found->volumeLetter) {
    return false;
  }
  const Volume& volume = volumes_.at(*found->volumeLetter);
  // A negative disk number stands for a volume that cannot name its disk, so the query fails.
  if (volume.diskNumber < 0) return false;
  StorageDeviceNumber answer;
  answer.DeviceType = 7;  // a disk
  answer.DeviceNumber = static_cast<std::uint32_t>(volume.diskNumber);
  std::memcpy(out, &answer, sizeof answer);
  if (bytesReturned) *bytesReturned = sizeof answer;
  return true;
}

bool MemoryDevice::GetDiskFreeSpaceExA(const std::string& rootPath, std::uint64_t* freeToCaller,
                                       std::uint64_t* totalBytes, std::uint64_t* totalFree) {
  const std::lock_guard lock(mutex_);
  ++calls_.freeSpaceQueries;
  // The root must be just "C:", without a trailing backslash.
  if (faults_.failFreeSpace || rootPath.size() != 2 || rootPath[1] != ':') return false;
  auto it = volumes_.find(UpperLetter(rootPath[0]));
  if (it == volumes_.end()) return false;
  const std::uint64_t total = it->second.reportedTotalBytes.value_or(it->second.bytes->size());
  if (totalBytes) *totalBytes = total;
  if (freeToCaller) *freeToCaller = 0;
  if (totalFree) *totalFree = 0;
  return true;
}

}  // namespace rozodo::disk
