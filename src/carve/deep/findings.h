#pragma once
// What the deep pass hands back: archives it found beyond the plain listing, each with its
// members, their health, and the volume bytes its saved file is made of.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "carve/zip/member_fields.h"
#include "core/byte_buffer.h"

namespace rozodo::carve {

// Volume bytes [begin, end).
struct ByteRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t size() const { return end - begin; }
  bool operator==(const ByteRange&) const = default;
};

// Sectors [first, first + count) of the volume.
struct SectorRange {
  std::int64_t first = 0;
  std::int64_t count = 0;
  bool operator==(const SectorRange&) const = default;
};

// The sectors holding a non-empty byte range.
SectorRange SectorRangeOf(const ByteRange& range);

// An archive the plain scan listed, by its sector range.
struct KnownExtent {
  std::int64_t startSector = 0;
  std::int64_t sectorCount = 0;
};

enum class MemberHealth {
  kVerified,    // the data inflate (or read) to the recorded size and CRC-32
  kUnverified,  // the bytes are all there but cannot be checked (method, encryption)
  kLost,        // named by a central directory or a header, but the data are not found whole
};

struct DeepMember : MemberFields {
  bool utf8 = false;
  MemberHealth health = MemberHealth::kLost;
  std::uint16_t versionMadeBy = 20;
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
  // Extra fields for the new central header, the ZIP64 field left out (the writer adds its own
  // where the sizes or the offset need it).
  core::ByteBuffer centralExtra;
  core::ByteBuffer comment;
  // The local record (header, data, data descriptor) as volume ranges in order; empty when lost.
  std::vector<ByteRange> record;

  std::uint64_t RecordBytes() const;
};

struct DeepHealth {
  int listed = 0;  // members the archive is known to hold
  int verified = 0;
  int unverified = 0;
  int lost = 0;
};

struct DeepEntry {
  // Every member known, lost ones included (they are left out of the saved file).
  std::vector<DeepMember> members;
  // The volume ranges the saved file's bytes come from, in archive order, joined where they
  // touch. For an intact archive this is one range, saved as it is.
  std::vector<ByteRange> fragments;
  DeepHealth health;
  bool intact = false;
  // The archive's own comment, kept in a rebuilt end record.
  core::ByteBuffer comment;

  std::uint64_t FirstByte() const { return fragments.empty() ? 0 : fragments.front().begin; }
  std::vector<SectorRange> FragmentSectors() const;
};

// The names of the members that the saved file holds, in its order: what a preview lists.
struct DeepMemberName {
  core::ByteBuffer name;
  bool utf8 = false;
  MemberHealth health = MemberHealth::kLost;
};
std::vector<DeepMemberName> DeepMemberNames(const DeepEntry& entry);

struct DeepOptions {
  // Members larger than this (compressed or not) are taken as they are and not inflated.
  std::uint64_t largestCheckedMember = std::uint64_t{1} << 31;
  // Members whose sizes are both up to this are checked in one buffer (libdeflate), larger ones
  // streamed.
  std::uint64_t largestWholeBuffer = std::uint64_t{64} << 20;
  // Bounds of the search for a broken member's continuation: places tried per member and in
  // all. Each try reads and inflates at most the member's size.
  int joinTriesPerMember = 2048;
  std::int64_t joinTriesInAll = 200000;
  // Signatures indexed at most; a volume with more is indexed up to there.
  std::size_t largestSignatureCount = std::size_t{4} << 20;
  bool joinFragments = true;
};

struct DeepCallbacks {
  std::function<void(double fraction)> progress;  // 0..1, called now and then
  std::function<bool()> stop;                     // true: end as soon as possible
};

}  // namespace rozodo::carve
