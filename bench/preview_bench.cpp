// Preview of a large stored archive on a sparse disk image, read through the Linux device:
// the windowed preview against reading the whole range into memory first and walking it there.
// Each run happens in a child process of its own, so that its peak memory (ru_maxrss) is its own.
//
//   preview_bench [directory for the images]   (default: $TMPDIR or /tmp)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "carve/context.h"
#include "carve/headless_window.h"
#include "carve/preview.h"
#include "carve/result_list.h"
#include "convert/field_value.h"
#include "core/constants.h"
#include "disk/drives/table_device.h"
#include "disk/sector_reader.h"

namespace {

using namespace rozodo;

// Shared by the image builder and both previews, which must agree on where the archive begins:
// byte 8 * 512 = 4096.
constexpr std::int64_t kStartSector = 8;

// Writes the low byte first: 1 << 20 in four bytes becomes 00 00 10 00. Bits above `width` bytes
// are dropped silently, so a four-byte size must stay below 4 GiB.
void PutLE(std::uint8_t* at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A stored archive of `members` members of `memberBytes` each, starting at sector 8 of a sparse
// image: only the headers are written, the data are holes. Returns the archive's sector count.
std::int64_t MakeImage(const std::string& path, int members, std::uint64_t memberBytes) {
  // O_TRUNC drops what an earlier run left, so that ranges not written below are holes that read
  // as zeros.
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::uint64_t at = kStartSector * 512;
  for (int m = 0; m < members; ++m) {
    char name[32];
    const int nameLength = std::snprintf(name, sizeof name, "member-%04d.bin", m);
    // The bytes not listed are zero, which makes the compression method "stored" and the extra
    // field length 0. A name such as "member-0000.bin" has 15 characters, so a header takes 45 of
    // the 64 bytes.
    std::uint8_t header[64] = {0x50, 0x4B, 0x03, 0x04};
    // Compressed and uncompressed size are equal because the data are stored. The walk in
    // WholeRangePreview steps by the first of them.
    PutLE(header + 18, memberBytes, 4);
    PutLE(header + 22, memberBytes, 4);
    PutLE(header + 26, static_cast<std::uint64_t>(nameLength), 2);
    std::memcpy(header + 30, name, static_cast<std::size_t>(nameLength));
    if (::pwrite(fd, header, 30 + static_cast<std::size_t>(nameLength), static_cast<off_t>(at)) < 0)
      std::exit(1);
    // Headers follow the data without padding: with 1 MiB members each one lies 30 + 15 + 1048576
    // = 1048621 bytes after the last, generally not at the start of a sector.
    at += 30 + static_cast<std::uint64_t>(nameLength) + memberBytes;
  }
  // A central directory signature right after the last member: it differs from a local header's,
  // which ends the in-memory walk there.
  const std::uint8_t central[4] = {0x50, 0x4B, 0x01, 0x02};
  if (::pwrite(fd, central, 4, static_cast<off_t>(at)) < 0) std::exit(1);
  // Extends the file by at least 4096 bytes past the last signature, rounded up to a whole sector,
  // without writing data.
  const std::uint64_t end = (at + 4096 + 511) / 512 * 512;
  if (::ftruncate(fd, static_cast<off_t>(end)) != 0) std::exit(1);
  ::close(fd);
  // Counts from the archive's start through the four signature bytes, rounded up. For 1000 members
  // of 1 MiB that is (1048621000 + 4 + 511) / 512 = 2048088 sectors.
  return static_cast<std::int64_t>((at + 4 - kStartSector * 512 + 511) / 512);
}

struct Opened {
  disk::TableDevice device;
  std::string letter;
};

// Both previews call this in the child process, so a failed attach ends only the child. The parent
// then finds the pipe empty and records -1 names.
Opened Open(const std::string& path) {
  disk::DriveTable table;
  disk::DiskError error;
  const auto letter = table.AttachImage(path, error);
  if (!letter) {
    std::fprintf(stderr, "cannot attach %s: %s\n", path.c_str(),
                 std::string(disk::DiskErrorKindName(error.kind)).c_str());
    std::exit(1);
  }
  return {disk::TableDevice(std::move(table)), std::string(1, *letter)};
}

// No scan runs here: the state gets only its drive letter, and one result entry covering the
// archive is appended by hand and made current before the preview is asked for. The size of the
// window's preview is returned as the name count.
std::size_t WindowedPreview(const std::string& path, std::int64_t sectors) {
  Opened opened = Open(path);
  core::ScanState state;
  state.DriveLetter = opened.letter;
  carve::HeadlessWindow window;
  carve::CarveContext context{state, opened.device, window};
  carve::AppendResultEntry(window, "10000000-(1GB).ZIP", kStartSector, sectors);
  window.current = 0;
  carve::PreviewArchive(context);
  return window.preview.size();
}

// The range read whole, chunk after chunk, then the headers walked in memory.
std::size_t WholeRangePreview(const std::string& path, std::int64_t sectors) {
  Opened opened = Open(path);
  core::ByteBuffer buffer;
  // The extra chunk covers the remainder of the division. When `sectors` is an exact multiple, one
  // chunk more than needed is read.
  const auto chunks = sectors / core::kSectorsPerChunk + 1;
  for (std::int64_t c = 0; c < chunks; ++c) {
    const core::ByteBuffer read = disk::ReadVolumeSectors(
        opened.device, opened.letter, kStartSector + c * core::kSectorsPerChunk, core::kChunkBytes);
    buffer.insert(buffer.end(), read.begin(), read.end());
  }
  std::size_t names = 0;
  std::uint64_t at = 0;
  // The first header is counted without a signature test. Each later one is counted only if the
  // loop condition found "PK\x03\x04" at its place.
  do {
    const core::ByteView header = core::ByteView(buffer).subspan(at);
    ++names;
    // Fixed header, compressed size, name length and extra length together lead to the next
    // header: 30 + 1048576 + 15 + 0 = 1048621 here.
    const auto step = 30 + convert::FieldValueAt(header, 18, 4) +
                      convert::FieldValueAt(header, 26, 2) + convert::FieldValueAt(header, 28, 2);
    // Stopping when the step reaches the end of the buffer keeps `at` below buffer.size(), so the
    // unsigned subtraction in the loop condition cannot wrap.
    if (static_cast<std::uint64_t>(step) >= header.size()) break;
    at += static_cast<std::uint64_t>(step);
  } while (buffer.size() - at >= 4 && std::memcmp(&buffer[at], "PK\x03\x04", 4) == 0);
  return names;
}

struct Figures {
  double seconds = 0;
  long peakKiB = 0;
  long names = 0;
};

// Runs `preview` in a child process; its exit code carries the number of names (mod 256 is
// not enough, so it goes through a pipe).
template <typename F>
Figures Measure(F preview) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) std::exit(1);
  // Started before the fork, and read again after the child is reaped, so the time includes
  // process start and exit as well as the preview.
  const auto begin = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    const long names = static_cast<long>(preview());
    // The raw bytes of a long suffice, as both ends are the same program. _exit skips the exit
    // handlers and does not flush stdio buffers inherited from the parent, which would print their
    // text twice.
    if (::write(pipeFds[1], &names, sizeof names) != sizeof names) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  Figures figures;
  // Blocks until the child writes or ends. The parent must have closed its own write end first, or
  // a child that died without writing would never show as end of file.
  if (::read(pipeFds[0], &figures.names, sizeof figures.names) != sizeof figures.names)
    figures.names = -1;
  ::close(pipeFds[0]);
  int status = 0;
  // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would give the largest peak
  // among all children reaped so far. Linux counts ru_maxrss in KiB.
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  figures.peakKiB = usage.ru_maxrss;
  return figures;
}

void Print(const char* what, const Figures& f) {
  std::printf("  %-44s %8.3f s  peak %8.1f MiB  %5ld names\n", what, f.seconds,
              static_cast<double>(f.peakKiB) / 1024.0, f.names);
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = argc > 1 ? argv[1] : (tmp ? tmp : "/tmp");
  const std::string big = dir + "/rozodo-preview-bench-1g.img";
  const std::string small = dir + "/rozodo-preview-bench-256m.img";
  const std::int64_t bigSectors = MakeImage(big, 1000, 1 << 20);
  const std::int64_t smallSectors = MakeImage(small, 256, 1 << 20);

  std::printf("stored archive of 1000 members of 1 MiB (%lld sectors), sparse image:\n",
              static_cast<long long>(bigSectors));
  const Figures windowedBig = Measure([&] { return WindowedPreview(big, bigSectors); });
  Print("windowed preview", windowedBig);

  std::printf("stored archive of 256 members of 1 MiB (%lld sectors), side by side:\n",
              static_cast<long long>(smallSectors));
  const Figures windowed = Measure([&] { return WindowedPreview(small, smallSectors); });
  // The in-memory walk runs only on the smaller image, since it holds the whole range, over 256
  // MiB, at once.
  const Figures whole = Measure([&] { return WholeRangePreview(small, smallSectors); });
  Print("windowed preview", windowed);
  Print("whole range read into memory, then walked", whole);
  std::printf("  whole-range / windowed: time %.1fx, peak memory %.1fx\n",
              whole.seconds / windowed.seconds,
              static_cast<double>(whole.peakKiB) / static_cast<double>(windowed.peakKiB));

  ::unlink(big.c_str());
  ::unlink(small.c_str());
  // Also catches a child that failed, as its count is -1. The figures are printed and the images
  // removed before this decides the exit code.
  const bool ok = windowedBig.names == 1000 && windowed.names == 256 && whole.names == 256;
  if (!ok) std::printf("unexpected name counts\n");
  return ok ? 0 : 1;
}
