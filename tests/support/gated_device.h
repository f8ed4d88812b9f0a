#pragma once
// A device port that passes every call on to another and lets a test step in around reads:
// hold them at a gate until released (a device that hangs in a read), or run a hook once a read
// has returned (on the thread that read).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "disk/device_port.h"

namespace rozodo::testing {

class GatedDevice : public disk::DevicePort {
 public:
  explicit GatedDevice(disk::DevicePort& inner) : inner_(inner) {}

  // From now on every read waits at the gate until let through.
  void Hold() {
    const std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // Lets `reads` more reads through (waiting ones first); all of them when `reads` is -1.
  void Release(int reads = -1) {
    {
      const std::lock_guard lock(mutex_);
      if (reads < 0) {
        holding_ = false;
      } else {
        allowed_ += reads;
      }
    }
    changed_.notify_all();
  }
  // Waits until `count` reads have reached the gate (waiting or passed); false on timeout.
  bool WaitForReads(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return arrived_ >= count; });
  }
  int readsArrived() {
    const std::lock_guard lock(mutex_);
    return arrived_;
  }
  int readsDone() {
    const std::lock_guard lock(mutex_);
    return done_;
  }
  // Runs after the n-th read (1-based) has returned, on the thread that read.
  std::function<void(int n)> afterRead;

  disk::DeviceHandle CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t share,
                                 std::uint32_t disposition, std::uint32_t flags) override {
    return inner_.CreateFileA(path, access, share, disposition, flags);
  }
  std::uint32_t SetFilePointer(disk::DeviceHandle handle, std::int32_t low, std::int32_t* high,
                               std::uint32_t method) override {
    return inner_.SetFilePointer(handle, low, high, method);
  }
  bool ReadFile(disk::DeviceHandle handle, std::uint8_t* buffer, std::uint32_t count,
                std::uint32_t* bytesRead) override {
    int n = 0;
    {
      std::unique_lock lock(mutex_);
      n = ++arrived_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !holding_ || allowed_ > 0; });
      if (holding_) --allowed_;
    }
    const bool ok = inner_.ReadFile(handle, buffer, count, bytesRead);
    {
      const std::lock_guard lock(mutex_);
      ++done_;
    }
    changed_.notify_all();
    if (afterRead) afterRead(n);
    return ok;
  }
  bool CloseHandle(disk::DeviceHandle handle) override { return inner_.CloseHandle(handle); }
  bool DeviceIoControl(disk::DeviceHandle handle, std::uint32_t code, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* returned) override {
    return inner_.DeviceIoControl(handle, code, in, inSize, out, outSize, returned);
  }
  bool GetDiskFreeSpaceExA(const std::string& root, std::uint64_t* freeToCaller,
                           std::uint64_t* total, std::uint64_t* totalFree) override {
    return inner_.GetDiskFreeSpaceExA(root, freeToCaller, total, totalFree);
  }
  disk::DiskError LastError() override { return inner_.LastError(); }

 private:
  disk::DevicePort& inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  int allowed_ = 0;
  int arrived_ = 0;
  int done_ = 0;
};

}  // namespace rozodo::testing
