// Image files searched in place: only what lies wholly in the page cache is mapped, the bytes are
// the file's own, and a file that shrinks under a mapping reads as zeros marked lost instead of
// ending the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "disk/image/cached_mapping.h"
#include "disk/image_device.h"
#include "disk/sector_reader.h"
#include "support/temp_dir.h"

namespace rozodo::disk {
namespace {

constexpr int kSectors = 4096;  // 2 MiB

struct OpenFile {
  int fd;
  explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() { ::close(fd); }
};

std::string Written(const testing::TempDir& dir, const std::string& bytes) {
  return dir.Write("disk.img", bytes).string();  // just written: every page is cached
}

TEST(CachedMapping, AnImageFileGivesItsCachedSectorsInPlaceThroughTheDevicePort) {
  testing::TempDir dir;
  const std::string bytes = NumberedSectors(kSectors);
  TableDevice device = DeviceWithImage(Written(dir, bytes));

  const MappedBytesPtr mapped = MapCachedVolumeSectors(device, "C", 8, 64 * 512);
  ASSERT_NE(mapped, nullptr);
  EXPECT_FALSE(mapped->lost());
  const core::ByteView view = mapped->bytes();
  ASSERT_EQ(view.size(), 64u * 512);
  EXPECT_TRUE(std::equal(view.begin(), view.end(),
                         reinterpret_cast<const std::uint8_t*>(bytes.data()) + 8 * 512));

  // What cannot be given whole is read instead: a range past the end, a missing volume.
  EXPECT_EQ(MapCachedVolumeSectors(device, "C", kSectors - 8, 16 * 512), nullptr);
  EXPECT_EQ(MapCachedVolumeSectors(device, "Q", 0, 512), nullptr);
}

TEST(CachedMapping, PagesNotInThePageCacheAreNotMapped) {
  testing::TempDir dir;
  const std::string path = Written(dir, NumberedSectors(kSectors));
  OpenFile file(path);
  ASSERT_EQ(::fdatasync(file.fd), 0);
  ASSERT_EQ(::posix_fadvise(file.fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  // Some file systems (tmpfs) keep every page in memory whatever is advised.
  void* probe = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file.fd, 0);
  ASSERT_NE(probe, MAP_FAILED);
  unsigned char resident = 0;
  ::mincore(probe, 4096, &resident);
  ::munmap(probe, 4096);
  if (resident & 1) GTEST_SKIP() << "this file system keeps the file's pages cached";

  EXPECT_EQ(MapCachedFileBytes(file.fd, path, 0, kSectors * 512), nullptr);
}

TEST(CachedMapping, AFileThatShrinksUnderAMappingReadsAsZerosMarkedLost) {
  testing::TempDir dir;
  const std::string path = Written(dir, NumberedSectors(kSectors));
  OpenFile file(path);
  const MappedBytesPtr mapped = MapCachedFileBytes(file.fd, path, 0, kSectors * 512);
  ASSERT_NE(mapped, nullptr);
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);

  // Without the guard this access would raise SIGBUS and end the test program.
  const core::ByteView view = mapped->bytes();
  EXPECT_TRUE(std::all_of(view.begin(), view.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(mapped->lost());
  EXPECT_EQ(mapped->lostError().kind, DiskErrorKind::kReadFailed);
  EXPECT_EQ(mapped->lostError().subject, path);
}

// A bus error that is not ours (someone else's mapping of a shrunk file) is not swallowed: it
// goes on to whoever handled SIGBUS before: the default action here, which ends the process with
// the signal, or in a sanitizer build the sanitizer's handler, which reports and ends it.
TEST(CachedMappingDeathTest, OtherBusErrorsStillEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testing::DeathTestTempDirs temps;
  testing::TempDir dir;
  const std::string path = Written(dir, NumberedSectors(kSectors));
  // Exit codes 0 (the access was survived), 3 and 4 (the set-up failed) fail the test.
  const auto didNotSurvive = [](int status) {
    return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0 &&
                                   WEXITSTATUS(status) != 3 && WEXITSTATUS(status) != 4);
  };
  EXPECT_EXIT(
      {
        OpenFile file(path);
        // Sets the guard up, so its handler is the one the fault meets.
        const MappedBytesPtr ours = MapCachedFileBytes(file.fd, path, 0, 4096);
        auto* theirs = static_cast<volatile std::uint8_t*>(
            ::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, file.fd, 4096));
        if (ours == nullptr || theirs == MAP_FAILED) ::_exit(3);
        if (::ftruncate(::open(path.c_str(), O_RDWR), 0) != 0) ::_exit(4);
        (void)theirs[4096];
        ::_exit(0);
      },
      didNotSurvive, "");
}

}  // namespace
}  // namespace rozodo::disk
