#pragma once
// The last error of each thread, kept apart as Windows keeps GetLastError per thread: while a
// reader thread reads a scan's next chunk, the window thread's own failed read must still be
// told by its own reason.
#include <map>
#include <mutex>
#include <thread>

#include "disk/disk_error.h"

namespace rozodo::disk {

class ThreadErrors {
 public:
  void Set(DiskError error) {
    const std::lock_guard lock(mutex_);
    errors_[std::this_thread::get_id()] = std::move(error);
  }
  DiskError Get() const {
    const std::lock_guard lock(mutex_);
    const auto it = errors_.find(std::this_thread::get_id());
    return it == errors_.end() ? DiskError{} : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::thread::id, DiskError> errors_;
};

}  // namespace rozodo::disk
