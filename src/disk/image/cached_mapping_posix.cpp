#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

#include "disk/image/cached_mapping.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14; older kernels answer EINVAL and fault on access
#endif

namespace rozodo::disk {

namespace {

// The mappings the SIGBUS handler may cover. A slot's begin is null when free and kReserved
// while it is being filled or emptied, so the handler only ever reads a complete [begin, end).
struct GuardSlot {
  std::atomic<std::uint8_t*> begin{nullptr};
  std::atomic<std::size_t> size{0};
  std::atomic<bool> lost{false};
};
std::uint8_t reservedMark;
std::uint8_t* const kReserved = &reservedMark;
// A scan holds two or three chunks at a time; more mappings than this are simply not made.
std::array<GuardSlot, 16> guardSlots;
struct sigaction previousBusAction {};
std::once_flag handlerInstalled;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (GuardSlot& slot : guardSlots) {
    std::uint8_t* begin = slot.begin.load(std::memory_order_acquire);
    if (begin == nullptr || begin == kReserved) continue;
    const std::size_t size = slot.size.load(std::memory_order_acquire);
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    if (address < first || address - first >= size) continue;
    // Zero pages in place of the file's: the faulting access runs again and reads zeros.
    void* replaced = ::mmap(begin, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (replaced != MAP_FAILED) {
      slot.lost.store(true, std::memory_order_release);
      return;
    }
    break;
  }
  // Not one of ours: whoever handled SIGBUS before does, or the default action ends the
  // process once the access runs again.
  if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 && previousBusAction.sa_sigaction != nullptr) {
    previousBusAction.sa_sigaction(signal, info, context);
  } else if ((previousBusAction.sa_flags & SA_SIGINFO) == 0 &&
             previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
    previousBusAction.sa_handler(signal);
  } else {
    ::signal(SIGBUS, SIG_DFL);
  }
}

void InstallHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &previousBusAction);
}

GuardSlot* Guard(std::uint8_t* begin, std::size_t size) {
  std::call_once(handlerInstalled, InstallHandler);
  for (GuardSlot& slot : guardSlots) {
    std::uint8_t* free = nullptr;
    if (!slot.begin.compare_exchange_strong(free, kReserved)) continue;
    slot.size.store(size, std::memory_order_release);
    slot.lost.store(false, std::memory_order_release);
    slot.begin.store(begin, std::memory_order_release);
    return &slot;
  }
  return nullptr;
}

class PosixMapping : public MappedBytes {
 public:
  PosixMapping(std::uint8_t* data, std::size_t size, GuardSlot* guard, DiskError lostError)
      : data_(data), size_(size), guard_(guard), lostError_(std::move(lostError)) {}
  ~PosixMapping() override {
    guard_->begin.store(kReserved, std::memory_order_release);
    ::munmap(data_, size_);
    guard_->begin.store(nullptr, std::memory_order_release);
  }
  PosixMapping(const PosixMapping&) = delete;
  PosixMapping& operator=(const PosixMapping&) = delete;

  core::ByteView bytes() const override { return {data_, size_}; }
  bool lost() const override { return guard_->lost.load(std::memory_order_acquire); }
  DiskError lostError() const override { return lostError_; }

 private:
  std::uint8_t* data_;
  std::size_t size_;
  GuardSlot* guard_;
  DiskError lostError_;
};

bool AllResident(const void* data, std::size_t size, std::size_t page) {
  std::vector<unsigned char> resident((size + page - 1) / page);
  if (::mincore(const_cast<void*>(data), size, resident.data()) != 0) return false;
  return std::all_of(resident.begin(), resident.end(), [](unsigned char v) { return v & 1; });
}

}  // namespace

MappedBytesPtr MapCachedFileBytes(int fd, const std::string& path, std::uint64_t position,
                                  std::uint64_t count) {
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  struct stat status {};
  if (count == 0 || position % page != 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      position + count > static_cast<std::uint64_t>(status.st_size)) {
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(count);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(position));
  if (data == MAP_FAILED) return nullptr;
  GuardSlot* guard = nullptr;
  if (!AllResident(data, size, page) ||
      (guard = Guard(static_cast<std::uint8_t*>(data), size)) == nullptr) {
    ::munmap(data, size);
    return nullptr;
  }
  DiskError lostError = MakeDiskError(DiskErrorKind::kReadFailed, path, EIO);
  lostError.position = position;
  auto mapping =
      std::make_shared<PosixMapping>(static_cast<std::uint8_t*>(data), size, guard, lostError);
  // Faulting the pages in here, on the caller's thread, spares whoever searches them the page
  // faults; a page that cannot be faulted in is an error here rather than a signal later.
  if (::madvise(data, size, MADV_POPULATE_READ) != 0 && errno != EINVAL) return nullptr;
  return mapping;
}

}  // namespace rozodo::disk
