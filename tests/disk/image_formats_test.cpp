// Images as investigators keep them, made by the tools they use: Expert Witness sets from
// ewfacquire and split raw images from split(1), read back through OpenImageSource against the
// raw image they were made from, and every way a set can be incomplete or damaged.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "disk/drives/table_device.h"
#include "disk/image/image_source.h"
#include "disk/image/image_source_cache.h"
#include "disk/sector_reader.h"
#include "support/image_files.h"
#include "support/saved_files.h"

namespace rozodo::disk {
namespace {

namespace fs = std::filesystem;
using rozodo::testing::Acquire;
using rozodo::testing::EwfSegments;
using rozodo::testing::FileText;
using rozodo::testing::MakeSample;
using rozodo::testing::Split;
using rozodo::testing::TempDir;

constexpr std::uint64_t kEwfChunk = 64 * 512;  // ewfacquire's default chunk

bool EwfBuiltIn() { return EwfLibraryVersion().has_value(); }

struct Read {
  std::string bytes;
  DiskError error;
};

// Reads from `position` to the end (or the first failure) in pieces of an uneven size, so the
// pieces cross chunk and segment borders at different places.
Read ReadFrom(ImageSource& source, std::uint64_t position) {
  constexpr std::uint64_t kPiece = 1000003;
  Read read;
  std::string piece(kPiece, '\0');
  for (;;) {
    const std::uint64_t got =
        source.ReadAt(position, reinterpret_cast<std::uint8_t*>(piece.data()), kPiece, read.error);
    read.bytes.append(piece.data(), got);
    position += got;
    if (read.error || got < kPiece) return read;
  }
}

std::unique_ptr<ImageSource> Open(const fs::path& path, DiskError& error) {
  error = {};
  return OpenImageSource(path.string(), error);
}

class ImageFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    raw_ = MakeSample(dir_);
    rawBytes_ = FileText(raw_);
    ASSERT_EQ(rawBytes_.size(), 65536u * 512);
  }
  fs::path Sub(const std::string& name) const {
    fs::create_directories(dir_.path() / name);
    return dir_.path() / name;
  }

  TempDir dir_;
  fs::path raw_;
  std::string rawBytes_;
};

TEST_F(ImageFormats, EachFormReadsAsTheRawImageItWasMadeFrom) {
  struct Form {
    std::string name;
    fs::path open;
  };
  std::vector<Form> forms;
  if (EwfBuiltIn()) {
    forms.push_back({"E01, 1 MiB segments", Acquire(raw_, Sub("ewf") / "disk", "-c none -S 1MiB")});
    forms.push_back({"E01, compressed", Acquire(raw_, Sub("packed") / "disk", "-c fast")});
    forms.push_back({"E01 named by a later segment", Sub("ewf") / "disk.E07"});
  }
  Split(raw_, (Sub("numeric") / "disk.img.").string(), "5M", "-a 3 --numeric-suffixes=1");
  forms.push_back({"split .001", dir_.path() / "numeric/disk.img.001"});
  Split(raw_, (Sub("letters") / "disk.").string(), "3000K", "");
  forms.push_back({"split .aa", dir_.path() / "letters/disk.aa"});

  if (EwfBuiltIn()) {
    ASSERT_GT(EwfSegments(dir_.path() / "ewf/disk.E01").size(), 10u);
  }
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    DiskError error;
    const auto source = Open(form.open, error);
    ASSERT_TRUE(source) << DiskErrorKindName(error.kind) << " " << error.subject << " "
                        << error.detail;
    EXPECT_EQ(source->Size(), rawBytes_.size());
    const Read whole = ReadFrom(*source, 0);
    EXPECT_FALSE(whole.error) << DiskErrorKindName(whole.error.kind);
    EXPECT_TRUE(whole.bytes == rawBytes_);
    // A read that starts inside the image, off any border, and one past its end.
    const Read tail = ReadFrom(*source, rawBytes_.size() - 777777);
    EXPECT_TRUE(tail.bytes == rawBytes_.substr(rawBytes_.size() - 777777));
    std::uint8_t byte = 0;
    EXPECT_EQ(source->ReadAt(rawBytes_.size(), &byte, 1, error), 0u);
    EXPECT_FALSE(error);
  }
}

TEST_F(ImageFormats, ALaterSplitSegmentNamedAloneIsJustThatFile) {
  Split(raw_, (Sub("numeric") / "disk.").string(), "5M", "-a 3 --numeric-suffixes=1");
  DiskError error;
  const auto source = Open(dir_.path() / "numeric/disk.002", error);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->Size(), 5u << 20);
}

// A kept source is read through by one open at a time: the scan's reader thread and a preview
// may open the same split image at once, and a source's reads keep state.
TEST_F(ImageFormats, AKeptSourceIsLentToOneOpenAtATime) {
  Split(raw_, (Sub("kept") / "disk.").string(), "5M", "-a 3 --numeric-suffixes=1");
  const std::string first = (dir_.path() / "kept/disk.001").string();
  ImageSourceCache cache;
  DiskError error;
  std::shared_ptr<ImageSource> held = cache.Open(first, error);
  ASSERT_TRUE(held) << error.subject;
  const std::shared_ptr<ImageSource> meanwhile = cache.Open(first, error);
  ASSERT_TRUE(meanwhile);
  EXPECT_NE(meanwhile, held);  // the kept one is in use: a fresh one
  ImageSource* const kept = held.get();
  held.reset();
  held = cache.Open(first, error);
  EXPECT_EQ(held.get(), kept);  // handed back, lent again

  // A segment written since makes the set a new one.
  fs::last_write_time(first, fs::last_write_time(first) + std::chrono::hours(1));
  const std::shared_ptr<ImageSource> changed = cache.Open(first, error);
  ASSERT_TRUE(changed);
  EXPECT_NE(changed, held);
  EXPECT_EQ(changed->Size(), rawBytes_.size());
}

TEST_F(ImageFormats, AnIncompleteOrDamagedExpertWitnessSetIsRefusedWithTheReason) {
  if (!EwfBuiltIn()) GTEST_SKIP() << "built without libewf";
  const fs::path first = Acquire(raw_, Sub("ewf") / "disk", "-c none -S 1MiB");
  const std::vector<fs::path> segments = EwfSegments(first);
  ASSERT_GE(segments.size(), 8u);
  struct Case {
    std::string name;
    std::function<void(const std::vector<fs::path>&)> damage;
    DiskErrorKind kind;
    std::string subject;  // relative to the copy's directory; empty: not checked
    std::string open = "disk.E01";
  };
  const std::string last = segments.back().filename().string();
  const std::string beforeLast = segments[segments.size() - 2].filename().string();
  const std::vector<Case> cases = {
      {"a middle segment missing", [](const auto& s) { fs::remove(s[6]); },
       DiskErrorKind::kMissingSegment, "disk.E07"},
      {"the first segment missing, a later one named", [](const auto& s) { fs::remove(s[0]); },
       DiskErrorKind::kMissingSegment, "disk.E01", "disk.E02"},
      {"the last segment missing", [](const auto& s) { fs::remove(s.back()); },
       DiskErrorKind::kSetIncomplete, beforeLast},
      {"the last segment cut short", [](const auto& s) { fs::resize_file(s.back(), 20000); },
       DiskErrorKind::kSetIncomplete, last},
      {"a middle segment cut short", [](const auto& s) { fs::resize_file(s[4], 600000); },
       DiskErrorKind::kSetIncomplete, last},
      {"a header and nothing else", [](const auto& s) { fs::resize_file(s[0], 8); },
       DiskErrorKind::kCorruptImage, ""},
  };
  int copyNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path copy = Sub("copy" + std::to_string(copyNumber++));
    std::vector<fs::path> copied;
    for (const fs::path& segment : segments) {
      fs::copy_file(segment, copy / segment.filename());
      copied.push_back(copy / segment.filename());
    }
    c.damage(copied);
    DiskError error;
    const auto source = Open(copy / c.open, error);
    EXPECT_FALSE(source);
    EXPECT_EQ(error.kind, c.kind) << DiskErrorKindName(error.kind) << " " << error.detail;
    if (!c.subject.empty()) {
      EXPECT_EQ(error.subject, (copy / c.subject).string());
    }
    if (c.kind == DiskErrorKind::kCorruptImage) {
      EXPECT_FALSE(error.detail.empty());
    }
  }
}

TEST_F(ImageFormats, ADamagedChunkEndsTheReadThereAndNothingElseIsLost) {
  if (!EwfBuiltIn()) GTEST_SKIP() << "built without libewf";
  const fs::path first = Acquire(raw_, Sub("ewf") / "disk", "-c none -S 1MiB");
  const std::vector<fs::path> segments = EwfSegments(first);
  ASSERT_GE(segments.size(), 10u);
  {
    // Flip bytes inside the stored data of a chunk in the tenth segment.
    std::fstream file(segments[9], std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(500000);
    char bytes[16];
    file.read(bytes, sizeof bytes);
    for (char& b : bytes) b = static_cast<char>(~b);
    file.seekp(500000);
    file.write(bytes, sizeof bytes);
  }
  DiskError error;
  const auto source = Open(first, error);
  ASSERT_TRUE(source) << DiskErrorKindName(error.kind);
  const Read read = ReadFrom(*source, 0);
  ASSERT_EQ(read.error.kind, DiskErrorKind::kChecksumMismatch);
  EXPECT_EQ(read.error.subject, first.string());
  const std::uint64_t bad = read.error.position;
  EXPECT_EQ(read.bytes.size(), bad);  // nothing of the damaged chunk is delivered
  EXPECT_EQ(bad % kEwfChunk, 0u);
  EXPECT_GT(bad, 8u << 20);  // nine segments of about 1 MiB come before it
  EXPECT_TRUE(read.bytes == rawBytes_.substr(0, bad));
  // The chunk stays damaged however it is reached; the one after it is whole.
  std::uint8_t sector[512];
  EXPECT_EQ(source->ReadAt(bad + kEwfChunk - 512, sector, 512, error), 0u);
  EXPECT_EQ(error.kind, DiskErrorKind::kChecksumMismatch);
  const Read after = ReadFrom(*source, bad + kEwfChunk);
  EXPECT_FALSE(after.error);
  EXPECT_TRUE(after.bytes == rawBytes_.substr(bad + kEwfChunk));
}

TEST_F(ImageFormats, ASplitImageWithAHoleOrAShortSegmentIsRefused) {
  Split(raw_, (Sub("holed") / "disk.").string(), "5M", "-a 3 --numeric-suffixes=1");
  fs::remove(dir_.path() / "holed/disk.004");
  DiskError error;
  EXPECT_FALSE(Open(dir_.path() / "holed/disk.001", error));
  EXPECT_EQ(error.kind, DiskErrorKind::kMissingSegment);
  EXPECT_EQ(error.subject, (dir_.path() / "holed/disk.004").string());

  Split(raw_, (Sub("short") / "disk.").string(), "5M", "");
  fs::resize_file(dir_.path() / "short/disk.ac", 1000000);
  EXPECT_FALSE(Open(dir_.path() / "short/disk.aa", error));
  EXPECT_EQ(error.kind, DiskErrorKind::kSegmentTruncated);
  EXPECT_EQ(error.subject, (dir_.path() / "short/disk.ac").string());
  EXPECT_EQ(error.position, (10u << 20) + 1000000);
}

TEST_F(ImageFormats, ASplitSegmentCutShortAfterOpeningFailsTheReadThere) {
  Split(raw_, (Sub("split") / "disk.").string(), "5M", "-a 3 --numeric-suffixes=1");
  DiskError error;
  const auto source = Open(dir_.path() / "split/disk.001", error);
  ASSERT_TRUE(source);
  fs::resize_file(dir_.path() / "split/disk.003", 4096);
  const Read read = ReadFrom(*source, 0);
  EXPECT_EQ(read.error.kind, DiskErrorKind::kSegmentTruncated);
  EXPECT_EQ(read.error.subject, (dir_.path() / "split/disk.003").string());
  EXPECT_EQ(read.error.position, (10u << 20) + 4096);
  EXPECT_EQ(read.bytes.size(), (10u << 20) + 4096);
  EXPECT_TRUE(read.bytes == rawBytes_.substr(0, read.bytes.size()));
}

// How many descriptors of this process are open on `path`.
int OpenDescriptorsOn(const fs::path& path) {
  int count = 0;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(fd.path(), ec) == path) ++count;
  }
  return count;
}

// The device port opens its image for each read; an Expert Witness set stays open between
// reads (listing and parsing its segments each time would cost more than the read), and is
// opened afresh once its file changes or goes.
TEST_F(ImageFormats, TheDevicePortKeepsASetOpenUntilItsFileChanges) {
  if (!EwfBuiltIn()) GTEST_SKIP() << "built without libewf";
  const fs::path first = Acquire(raw_, Sub("ewf") / "disk", "-c fast");
  const fs::path zeros = dir_.Write("zeros.img", std::string(rawBytes_.size(), '\0'));
  const fs::path other = Acquire(zeros, Sub("zeros") / "disk", "-c fast");
  DriveTable table;
  DiskError error;
  ASSERT_EQ(table.AttachImage(first.string(), error), 'C');
  TableDevice device(std::move(table));

  const SectorRead before = ReadVolumeSectorsReported(device, "C", 2048, 512);
  ASSERT_EQ(before.outcome, ReadOutcome::kOk);
  EXPECT_EQ(std::string(before.bytes.begin(), before.bytes.begin() + 4), "PK\x03\x04");
  EXPECT_EQ(OpenDescriptorsOn(first), 1) << "kept open after the read";

  fs::copy_file(other, first, fs::copy_options::overwrite_existing);
  const SectorRead after = ReadVolumeSectorsReported(device, "C", 2048, 512);
  ASSERT_EQ(after.outcome, ReadOutcome::kOk);
  EXPECT_EQ(after.bytes, core::ByteBuffer(512, 0));

  fs::remove(first);
  EXPECT_EQ(ReadVolumeSectorsReported(device, "C", 2048, 512).outcome, ReadOutcome::kNotOpened);
  EXPECT_EQ(device.LastError().kind, DiskErrorKind::kNotFound);
}

// A plain image file is kept open between opens while any open of it is held (the deep pass
// holds one while it makes its many small reads, on several threads), and let go with the last
// of them: a file held open after the reading could not be deleted on Windows, nor its file
// system unmounted.
TEST_F(ImageFormats, APlainFileIsKeptOpenWhileAnOpenOfItIsHeld) {
  const std::string raw = raw_.string();
  // Where the system lists a process's descriptors, how many are open on the image; a file
  // held open cannot be renamed on Windows, so there a rename tells that none is.
#ifdef _WIN32
  const bool listed = false;  // (under Wine, /proc/self/fd lists Unix paths, not Windows ones)
#else
  const bool listed = true;
#endif
  const auto letGo = [&] {
    const fs::path moved = raw_.string() + ".moved";
    std::error_code ec;
    fs::rename(raw_, moved, ec);
    if (ec) return false;
    fs::rename(moved, raw_);
    return !listed || OpenDescriptorsOn(raw_) == 0;
  };
  ImageSourceCache cache;
  DiskError error;
  ASSERT_TRUE(cache.Open(raw, error));
  EXPECT_TRUE(letGo()) << "no open held: let go at once";

  std::shared_ptr<ImageSource> held = cache.Open(raw, error);
  ASSERT_TRUE(held);
  const ImageSource* lent = nullptr;
  for (int read = 0; read < 3; ++read) {
    const std::shared_ptr<ImageSource> source = cache.Open(raw, error);
    ASSERT_TRUE(source);
    EXPECT_NE(source, held);  // lent to one open at a time
    if (read > 0) {
      EXPECT_EQ(source.get(), lent) << "kept from one open to the next";
    }
    lent = source.get();
  }
  if (listed) {
    EXPECT_EQ(OpenDescriptorsOn(raw_), 2);
  }
  held.reset();
  EXPECT_TRUE(letGo()) << "let go with the last open held";
}

TEST(ImageFormatsWithoutLibewf, AnExpertWitnessFileIsNamedAsNotBuiltIn) {
  if (EwfBuiltIn()) GTEST_SKIP() << "this build reads Expert Witness sets";
  TempDir dir;
  const fs::path file = dir.Write("disk.E01", std::string("EVF\x09\x0D\x0A\xFF\x00", 8) + "rest");
  DiskError error;
  EXPECT_FALSE(OpenImageSource(file.string(), error));
  EXPECT_EQ(error.kind, DiskErrorKind::kFormatNotBuiltIn);
  EXPECT_EQ(error.detail, "E01");
}

}  // namespace
}  // namespace rozodo::disk
