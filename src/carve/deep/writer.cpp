// The central directory is written here by hand: minizip's raw mode writes its own local
// header for every member, and a directory for local records copied unchanged is not
// something it offers; the records are short and their layout fixed.
#include "carve/deep/writer.h"

#include <algorithm>

#include "carve/zip/format.h"
#include "core/constants.h"

namespace rozodo::carve {

namespace {

// Fields at these values say "see the ZIP64 record"; larger values go there.
constexpr std::uint64_t kMax32 = kValueInZip64;
constexpr std::uint64_t kMax16 = kCountInZip64;
constexpr std::size_t kCopyBuffer = std::size_t{1} << 20;

void Put(core::ByteBuffer& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Append(core::ByteBuffer& out, core::ByteView bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

bool Saved(const DeepMember& m) { return m.health != MemberHealth::kLost && m.pieceCount != 0; }

// What a member's new central header takes: its fixed part, name, extra fields (a ZIP64 one
// where needed, the kept ones when they fit beside it) and comment.
struct CentralShape {
  std::size_t zip64 = 0;  // bytes of the ZIP64 field's body
  bool keepExtra = true;
  std::size_t comment = 0;
  std::size_t Bytes(const DeepMember& m) const {
    const std::size_t extra = (zip64 == 0 ? 0 : 4 + zip64) + (keepExtra ? m.extraLength : 0);
    return kCentralHeaderFixedBytes + m.nameLength + extra + comment;
  }
};

CentralShape ShapeOf(const DeepMember& m, std::uint64_t offset) {
  CentralShape s;
  s.zip64 = (m.uncompressedSize >= kMax32 ? 8 : 0) + (m.compressedSize >= kMax32 ? 8 : 0) +
            (offset >= kMax32 ? 8 : 0);
  const std::size_t zip64Field = s.zip64 == 0 ? 0 : 4 + s.zip64;
  // The kept extra fields must leave room for the ZIP64 one within the 16-bit length.
  s.keepExtra = zip64Field + m.extraLength <= kMax16;
  s.comment = std::min<std::size_t>(m.commentLength, kMax16);
  return s;
}

std::uint64_t EndRecordsBytes(std::uint64_t count, std::uint64_t directoryOffset,
                              std::uint64_t directorySize, std::size_t commentBytes) {
  const bool zip64 = count >= kMax16 || directoryOffset >= kMax32 || directorySize >= kMax32;
  return (zip64 ? kZip64EndRecordFixedBytes + kZip64LocatorBytes : 0) + kEndRecordFixedBytes +
         std::min<std::size_t>(commentBytes, kMax16);
}

void PutCentralHeader(core::ByteBuffer& out, const DeepEntry& entry, const DeepMember& m,
                      std::uint64_t offset) {
  const bool bigUncompressed = m.uncompressedSize >= kMax32;
  const bool bigCompressed = m.compressedSize >= kMax32;
  const bool bigOffset = offset >= kMax32;
  core::ByteBuffer zip64;
  if (bigUncompressed) Put(zip64, m.uncompressedSize, 8);
  if (bigCompressed) Put(zip64, m.compressedSize, 8);
  if (bigOffset) Put(zip64, offset, 8);
  core::ByteBuffer extra;
  if (!zip64.empty()) {
    Put(extra, kZip64ExtraId, 2);
    Put(extra, zip64.size(), 2);
    Append(extra, zip64);
  }
  const CentralShape shape = ShapeOf(m, offset);
  if (shape.keepExtra) Append(extra, entry.Extra(m));
  const std::uint16_t needed =
      zip64.empty() ? m.versionNeeded : std::max<std::uint16_t>(m.versionNeeded, kZip64Version);
  const std::size_t comment = shape.comment;
  Put(out, kCentralHeaderSignature, 4);
  Put(out, m.versionMadeBy, 2);
  Put(out, needed, 2);
  Put(out, m.flags, 2);
  Put(out, m.method, 2);
  Put(out, m.modTime, 2);
  Put(out, m.modDate, 2);
  Put(out, m.crc, 4);
  Put(out, bigCompressed ? kMax32 : m.compressedSize, 4);
  Put(out, bigUncompressed ? kMax32 : m.uncompressedSize, 4);
  Put(out, m.nameLength, 2);
  Put(out, extra.size(), 2);
  Put(out, comment, 2);
  Put(out, 0, 2);  // disk number
  Put(out, m.internalAttributes, 2);
  Put(out, m.externalAttributes, 4);
  Put(out, bigOffset ? kMax32 : offset, 4);
  Append(out, entry.Name(m));
  Append(out, extra);
  Append(out, entry.Comment(m).first(comment));
}

void PutEndRecords(core::ByteBuffer& out, std::uint64_t count, std::uint64_t directoryOffset,
                   std::uint64_t directorySize, const core::ByteBuffer& comment) {
  const bool zip64 = count >= kMax16 || directoryOffset >= kMax32 || directorySize >= kMax32;
  if (zip64) {
    const std::uint64_t zip64At = directoryOffset + directorySize;
    Put(out, kZip64EndRecordSignature, 4);
    Put(out, kZip64EndRecordFixedBytes - kZip64EndRecordLeadBytes, 8);  // the rest of this record
    Put(out, kZip64Version, 2);
    Put(out, kZip64Version, 2);
    Put(out, 0, 4);
    Put(out, 0, 4);
    Put(out, count, 8);
    Put(out, count, 8);
    Put(out, directorySize, 8);
    Put(out, directoryOffset, 8);
    Put(out, kZip64EndLocatorSignature, 4);
    Put(out, 0, 4);
    Put(out, zip64At, 8);
    Put(out, 1, 4);
  }
  const std::size_t commentBytes = std::min<std::size_t>(comment.size(), kMax16);
  Put(out, kEndRecordSignature, 4);
  Put(out, 0, 2);
  Put(out, 0, 2);
  Put(out, std::min(count, kMax16), 2);
  Put(out, std::min(count, kMax16), 2);
  Put(out, std::min(directorySize, kMax32), 4);
  Put(out, std::min(directoryOffset, kMax32), 4);
  Put(out, commentBytes, 2);
  Append(out, core::ByteView(comment).first(commentBytes));
}

}  // namespace

core::ByteBuffer RebuiltDirectory(const DeepEntry& entry) {
  core::ByteBuffer out;
  std::uint64_t offset = 0;
  std::uint64_t count = 0;
  for (const DeepMember& m : entry.members) {
    if (!Saved(m)) continue;
    PutCentralHeader(out, entry, m, offset);
    offset += entry.RecordBytes(m);
    ++count;
  }
  const std::uint64_t directorySize = out.size();
  PutEndRecords(out, count, offset, directorySize, entry.comment);
  return out;
}

std::uint64_t DeepArchiveBytes(const DeepEntry& entry) {
  if (entry.intact || entry.exact) {
    std::uint64_t bytes = 0;
    for (const ByteRange& r : entry.fragments) bytes += r.size();
    return bytes;
  }
  // Counted, not written: the directory of a large archive need not be made to learn its size.
  std::uint64_t records = 0;
  std::uint64_t directory = 0;
  std::uint64_t count = 0;
  for (const DeepMember& m : entry.members) {
    if (!Saved(m)) continue;
    directory += ShapeOf(m, records).Bytes(m);
    records += entry.RecordBytes(m);
    ++count;
  }
  return records + directory + EndRecordsBytes(count, records, directory, entry.comment.size());
}

DeepWriteResult WriteDeepArchive(VolumeReader& volume, const DeepEntry& entry, ByteSink& sink) {
  DeepWriteResult result;
  const std::uint64_t unreadableBefore = volume.UnreadableBytes();
  core::ByteBuffer buffer(kCopyBuffer);
  auto copy = [&](const ByteRange& range) {
    for (std::uint64_t at = range.begin; at < range.end;) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), range.end - at));
      const std::size_t got = volume.ReadAt(at, std::span(buffer).first(want));
      // Short of the volume's end, or the sink refused: the caller tells which (a sink that
      // failed knows its problem; otherwise the volume went away).
      if (got < want || !sink.Write(std::span(buffer).first(got))) return false;
      result.bytesWritten += got;
      at += got;
    }
    return true;
  };
  const bool asItLies = entry.intact || entry.exact;
  if (asItLies) {
    for (const ByteRange& r : entry.fragments) {
      if (!copy(r)) return result;
    }
  } else {
    for (const DeepMember& m : entry.members) {
      if (!Saved(m)) continue;
      for (const ByteRange& r : entry.Record(m)) {
        if (!copy(r)) return result;
      }
    }
  }
  if (!asItLies) {
    const core::ByteBuffer directory = RebuiltDirectory(entry);
    if (!sink.Write(directory)) return result;
    result.bytesWritten += directory.size();
  }
  result.unreadableBytes = volume.UnreadableBytes() - unreadableBefore;
  result.ok = true;
  return result;
}

}  // namespace rozodo::carve
