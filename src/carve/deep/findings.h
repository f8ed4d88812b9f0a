#pragma once
// What the deep pass hands back: archives it found beyond the plain listing, each with its
// members, their health, and the volume bytes its saved file is made of. An entry keeps its
// members in fixed small records, their names, extra fields and comments in one byte pool and
// their records' volume ranges in one list, so a volume of many small archives costs little
// memory per member.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "carve/deep/check/budget.h"
#include "carve/deep/check/deep_options.h"
#include "carve/deep/index/records.h"
#include "carve/zip/member_fields.h"
#include "core/byte_buffer.h"

namespace rozodo::carve {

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

enum class MemberHealth : std::uint8_t {
  kVerified,    // the data inflate (or read) to the recorded size and CRC-32
  kUnverified,  // the bytes are all there but cannot be checked (method, encryption)
  kLost,        // named by a central directory or a header, but the data are not found whole
  // Whole by the archive's structure (its header where its directory says, the sizes agreeing
  // up to the next record) but not inflated yet: an archive that checks out so is listed
  // without reading its data, which are checked when it is saved or previewed (CheckDeepEntry).
  kUnchecked,
};

// One member, as the saved file's directory records it: the sums its data were checked
// against, and where its name, extra fields (the ZIP64 one left out: the writer adds its own
// where the sizes or the offset need it) and comment are in the entry's pool.
struct DeepMember : MemberValues {
  std::uint16_t versionMadeBy = 20;
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
  MemberHealth health = MemberHealth::kLost;
  bool utf8 = false;
  // More than one place on the volume held a header this member could be; the one that fits
  // the archive's other pieces best was taken.
  bool ambiguous = false;
  std::uint16_t nameLength = 0;
  std::uint16_t extraLength = 0;
  std::uint16_t commentLength = 0;
  std::uint32_t poolAt = 0;  // name, extra fields and comment, one after the other
  // The local record (header, data, data descriptor) as volume ranges in order: the entry's
  // pieces [firstPiece, firstPiece + pieceCount); none when lost.
  std::uint32_t firstPiece = 0;
  std::uint32_t pieceCount = 0;
};

struct DeepHealth {
  int listed = 0;  // members the archive is known to hold
  int verified = 0;
  int unverified = 0;
  int lost = 0;
  int unchecked = 0;  // whole by their archive's structure, data not yet inflated
  int ambiguous = 0;  // members taken from one of several places that fit alike

  // Members the saved file holds.
  int Saved() const { return verified + unverified + unchecked; }
  bool operator==(const DeepHealth&) const = default;
};

struct DeepEntry {
  // Every member known, lost ones included (they are left out of the saved file).
  std::vector<DeepMember> members;
  std::vector<ByteRange> pieces;  // the members' records, member after member
  core::ByteBuffer pool;          // the members' names, extra fields and comments
  // The volume ranges the saved file's bytes come from, in archive order, joined where they
  // touch. For an intact archive this is one range, saved as it is.
  std::vector<ByteRange> fragments;
  DeepHealth health;
  // The archive lies whole in one place and is saved as it lies.
  bool intact = false;
  // The saved file is the original archive, byte for byte: every byte of it placed where its
  // central directory's offsets say, from however many fragments (intact implies exact).
  bool exact = false;
  // The archive's own comment, kept in a rebuilt end record.
  core::ByteBuffer comment;

  std::uint64_t FirstByte() const { return fragments.empty() ? 0 : fragments.front().begin; }
  std::vector<SectorRange> FragmentSectors() const;

  core::ByteView Name(const DeepMember& m) const;
  core::ByteView Extra(const DeepMember& m) const;
  core::ByteView Comment(const DeepMember& m) const;
  std::span<const ByteRange> Record(const DeepMember& m) const;
  std::uint64_t RecordBytes(const DeepMember& m) const;

  // Appends a member with its texts and record; the counts are made by Count.
  DeepMember& Add(DeepMember m, core::ByteView name, core::ByteView extra, core::ByteView comment,
                  std::span<const ByteRange> record);
  // The health counts from the members.
  void Count();
};

// The members' records in the entry's order, joined where one range ends where the next
// begins: the fragments of a file rebuilt from them.
std::vector<ByteRange> FragmentsOf(const DeepEntry& e);

// The sectors the byte ranges lie in, in order, those of ranges that share a sector joined.
std::vector<SectorRange> SectorsOf(const std::vector<ByteRange>& fragments);

// What the list tells of a deep entry without its members: kept in memory for every entry,
// while the members themselves, their names and records may wait in a temporary file until a
// save or a preview needs them (DeepEntryStore). Of the entry it was made of (SummaryOf).
struct DeepSummary {
  std::vector<ByteRange> fragments;
  DeepHealth health;
  bool intact = false;
  bool exact = false;
  std::uint64_t archiveBytes = 0;  // the saved file's length

  std::uint64_t FirstByte() const { return fragments.empty() ? 0 : fragments.front().begin; }
  std::vector<SectorRange> FragmentSectors() const { return SectorsOf(fragments); }
  // Sectors the saved file fills, the size its display name gives.
  std::int64_t ArchiveSectors() const;
};

// The names of the members that the saved file holds, in its order: what a preview lists.
struct DeepMemberName {
  core::ByteBuffer name;
  bool utf8 = false;
  MemberHealth health = MemberHealth::kLost;
};
std::vector<DeepMemberName> DeepMemberNames(const DeepEntry& entry);

struct DeepCallbacks {
  std::function<void(double fraction)> progress;  // 0..1, called now and then
  std::function<bool()> stop;                     // true: end as soon as possible
};

// How the deep pass went, beyond its entries.
struct DeepReport {
  std::vector<DeepLimit> cutShort;  // the bounds it ran out of, each once
  // Set when the pass could not go on: its temporary index could not be written (the folder is
  // full or not writable), with the reason. The entries are then those it had made.
  std::string failure;
  bool stopped = false;
  // Archives the plain scan listed that lie whole where it lists them, each by its exact bytes
  // (a plain entry's file holds whole sectors: these bytes, then the rest of the last sector).
  std::vector<ByteRange> listedWhole;
};

}  // namespace rozodo::carve
