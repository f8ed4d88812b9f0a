#include "carve/deep/records.h"

#include <algorithm>

#include "carve/zip/format.h"

namespace rozodo::carve {

namespace {

constexpr std::uint64_t kInZip64 = 0xFFFFFFFFu;
constexpr std::uint32_t kDigitalSignature = 0x05054B50;  // 50 4B 05 05, after the headers
constexpr std::size_t kLongestName = 4096;
constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kZip64LocatorBytes = 20;
constexpr std::size_t kZip64EndBytes = 56;

std::uint64_t Field(core::ByteView bytes, std::size_t at, std::size_t width) {
  return FieldAt(bytes, at, width).value_or(0);
}

bool KnownMethod(std::uint16_t method) {
  switch (method) {
    case 0:
    case 1:
    case 6:
    case 8:
    case 9:
    case 12:
    case 14:
    case 19:
    case 93:
    case 95:
    case 96:
    case 97:
    case 98:
    case 99:
      return true;
    default:
      return false;
  }
}

// The fields both headers hold, in the same order from the version needed on (offset 4 in a
// local header, 6 in a central one).
void ReadMemberFields(core::ByteView bytes, std::size_t from, MemberFields& f) {
  f.versionNeeded = static_cast<std::uint16_t>(Field(bytes, from, 2));
  f.flags = static_cast<std::uint16_t>(Field(bytes, from + 2, 2));
  f.method = static_cast<std::uint16_t>(Field(bytes, from + 4, 2));
  f.modTime = static_cast<std::uint16_t>(Field(bytes, from + 6, 2));
  f.modDate = static_cast<std::uint16_t>(Field(bytes, from + 8, 2));
  f.crc = static_cast<std::uint32_t>(Field(bytes, from + 10, 4));
  f.compressedSize = Field(bytes, from + 14, 4);
  f.uncompressedSize = Field(bytes, from + 18, 4);
}

// The ZIP64 extra field's values, in the order the format gives them; only those whose
// 32-bit field is FF FF FF FF are present.
struct Zip64Values {
  std::optional<std::uint64_t> uncompressed, compressed, offset;
};

Zip64Values ReadZip64(core::ByteView extra, bool wantUncompressed, bool wantCompressed,
                      bool wantOffset) {
  Zip64Values values;
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const auto id = Field(extra, at, 2);
    const auto size = static_cast<std::size_t>(Field(extra, at + 2, 2));
    if (extra.size() - at - 4 < size) break;
    if (id == 0x0001) {
      const core::ByteView body = extra.subspan(at + 4, size);
      std::size_t p = 0;
      auto take = [&](bool want, std::optional<std::uint64_t>& into) {
        if (!want) return;
        if (auto v = FieldAt(body, p, 8)) into = *v;
        p += 8;
      };
      take(wantUncompressed, values.uncompressed);
      take(wantCompressed, values.compressed);
      take(wantOffset, values.offset);
      break;
    }
    at += 4 + size;
  }
  return values;
}

}  // namespace

core::ByteBuffer ReadVolume(VolumeReader& volume, std::uint64_t at, std::size_t count) {
  core::ByteBuffer bytes(count);
  bytes.resize(volume.ReadAt(at, bytes));
  return bytes;
}

std::optional<std::size_t> LocalHeaderLength(core::ByteView fixed) {
  if (fixed.size() < 30 || SignatureAt(fixed, 0) != kLocalHeaderSignature) return std::nullopt;
  const auto version = Field(fixed, 4, 2);
  const auto method = static_cast<std::uint16_t>(Field(fixed, 8, 2));
  const auto nameLength = static_cast<std::size_t>(Field(fixed, 26, 2));
  const auto extraLength = static_cast<std::size_t>(Field(fixed, 28, 2));
  if ((version & 0xFF) > 63 || !KnownMethod(method)) return std::nullopt;
  if (nameLength == 0 || nameLength > kLongestName) return std::nullopt;
  return 30 + nameLength + extraLength;
}

std::optional<LocalRecord> ParseLocalRecord(core::ByteView bytes, std::uint64_t at) {
  const std::optional<std::size_t> length = LocalHeaderLength(bytes);
  if (!length || bytes.size() < *length) return std::nullopt;
  LocalRecord r;
  r.at = at;
  ReadMemberFields(bytes, 4, r);
  const auto nameLength = static_cast<std::ptrdiff_t>(Field(bytes, 26, 2));
  const core::ByteView name = bytes.subspan(30, static_cast<std::size_t>(nameLength));
  if (std::find(name.begin(), name.end(), 0) != name.end()) return std::nullopt;
  r.name.assign(name.begin(), name.end());
  r.extra.assign(bytes.begin() + 30 + nameLength,
                 bytes.begin() + static_cast<std::ptrdiff_t>(*length));
  if (r.compressedSize == kInZip64 || r.uncompressedSize == kInZip64) {
    // A local header's ZIP64 field holds both sizes, whichever overflowed.
    const Zip64Values z = ReadZip64(r.extra, true, true, false);
    if (z.uncompressed && z.compressed) {
      r.uncompressedSize = *z.uncompressed;
      r.compressedSize = *z.compressed;
      r.zip64 = true;
    }
  }
  return r;
}

std::optional<LocalRecord> ReadLocalRecord(VolumeReader& volume, std::uint64_t at) {
  const std::optional<std::size_t> length = LocalHeaderLength(ReadVolume(volume, at, 30));
  if (!length) return std::nullopt;
  return ParseLocalRecord(ReadVolume(volume, at, *length), at);
}

std::optional<CentralRecord> ReadCentralRecord(VolumeReader& volume, std::uint64_t at) {
  const core::ByteBuffer fixed = ReadVolume(volume, at, 46);
  if (fixed.size() < 46 || SignatureAt(fixed, 0) != kCentralHeaderSignature) return std::nullopt;
  CentralRecord r;
  r.at = at;
  r.versionMadeBy = static_cast<std::uint16_t>(Field(fixed, 4, 2));
  ReadMemberFields(fixed, 6, r);
  const auto nameLength = static_cast<std::size_t>(Field(fixed, 28, 2));
  const auto extraLength = static_cast<std::size_t>(Field(fixed, 30, 2));
  const auto commentLength = static_cast<std::size_t>(Field(fixed, 32, 2));
  r.internalAttributes = static_cast<std::uint16_t>(Field(fixed, 36, 2));
  r.externalAttributes = static_cast<std::uint32_t>(Field(fixed, 38, 4));
  r.localOffset = Field(fixed, 42, 4);
  const core::ByteBuffer rest =
      ReadVolume(volume, at + 46, nameLength + extraLength + commentLength);
  if (rest.size() < nameLength + extraLength + commentLength) return std::nullopt;
  const auto n = static_cast<std::ptrdiff_t>(nameLength);
  const auto x = static_cast<std::ptrdiff_t>(extraLength);
  r.name.assign(rest.begin(), rest.begin() + n);
  r.extra.assign(rest.begin() + n, rest.begin() + n + x);
  r.comment.assign(rest.begin() + n + x, rest.end());
  const Zip64Values z = ReadZip64(r.extra, r.uncompressedSize == kInZip64,
                                  r.compressedSize == kInZip64, r.localOffset == kInZip64);
  if (z.uncompressed) r.uncompressedSize = *z.uncompressed;
  if (z.compressed) r.compressedSize = *z.compressed;
  if (z.offset) r.localOffset = *z.offset;
  return r;
}

Directory ReadDirectoryRun(VolumeReader& volume, std::uint64_t at) {
  Directory d;
  d.start = at;
  d.entriesEnd = at;
  // A directory holds at most 2^32 entries; a run longer than the volume allows ends by itself.
  while (auto record = ReadCentralRecord(volume, d.entriesEnd)) {
    // A header cut by the damage reads on into foreign bytes: only one that another record
    // follows is whole.
    const auto next = SignatureAt(ReadVolume(volume, record->End(), 4), 0);
    if (next != kCentralHeaderSignature && next != kEndRecordSignature &&
        next != kZip64EndRecordSignature && next != kDigitalSignature) {
      break;
    }
    d.entriesEnd = record->End();
    d.entries.push_back(std::move(*record));
  }
  return d;
}

std::optional<Directory> ReadDirectoryFromEnd(VolumeReader& volume, std::uint64_t endAt) {
  const core::ByteBuffer end = ReadVolume(volume, endAt, kEndRecordBytes);
  if (end.size() < kEndRecordBytes || SignatureAt(end, 0) != kEndRecordSignature)
    return std::nullopt;
  std::uint64_t entries = Field(end, 10, 2);
  std::uint64_t size = Field(end, 12, 4);
  std::uint64_t offset = Field(end, 16, 4);
  const auto commentLength = static_cast<std::size_t>(Field(end, 20, 2));
  core::ByteBuffer comment = ReadVolume(volume, endAt + kEndRecordBytes, commentLength);
  if (comment.size() < commentLength) return std::nullopt;

  std::uint64_t recordsAt = endAt;
  if (endAt >= kZip64LocatorBytes + kZip64EndBytes) {
    const core::ByteBuffer locator =
        ReadVolume(volume, endAt - kZip64LocatorBytes, kZip64LocatorBytes);
    const std::uint64_t zip64At = endAt - kZip64LocatorBytes - kZip64EndBytes;
    const core::ByteBuffer zip64 = ReadVolume(volume, zip64At, kZip64EndBytes);
    if (SignatureAt(locator, 0) == kZip64EndLocatorSignature &&
        SignatureAt(zip64, 0) == kZip64EndRecordSignature && zip64.size() == kZip64EndBytes) {
      recordsAt = zip64At;
      if (entries == 0xFFFF) entries = Field(zip64, 32, 8);
      if (size == kInZip64) size = Field(zip64, 40, 8);
      if (offset == kInZip64) offset = Field(zip64, 48, 8);
    }
  }
  if (size > recordsAt) return std::nullopt;
  Directory d = ReadDirectoryRun(volume, recordsAt - size);
  if (d.entries.empty() && size != 0) return std::nullopt;
  d.hasEndRecord = true;
  d.endRecordsAt = recordsAt;
  d.end = endAt + kEndRecordBytes + commentLength;
  d.recordedOffset = offset;
  d.recordedEntries = entries;
  d.comment = std::move(comment);
  return d;
}

}  // namespace rozodo::carve
