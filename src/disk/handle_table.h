#pragma once
// The open handles of a device port, and where SetFilePointer puts one. Every device port keeps
// the same table, so that handles and positions behave alike whichever device a test or the
// program reads through: handles are numbered from 1 and never reused while the device lives,
// and a position is formed from its two halves exactly as Windows forms it.
//
// The table keeps no lock of its own: each device already holds one around its own state, and
// takes it around every call here.
#include <cstdint>
#include <map>
#include <optional>

#include "disk/device_port.h"

namespace rozodo::disk {

template <typename Open>
class HandleTable {
 public:
  DeviceHandle Add(Open open) {
    const DeviceHandle handle = next_++;
    handles_.emplace(handle, std::move(open));
    return handle;
  }
  // The open handle; the pointer stays valid until the handle is closed, whatever other
  // handles come and go meanwhile (std::map keeps its nodes in place), so a device may use it
  // outside its lock on the thread that owns the handle.
  Open* Find(DeviceHandle handle) {
    const auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : &it->second;
  }
  bool Erase(DeviceHandle handle) { return handles_.erase(handle) == 1; }
  std::size_t size() const { return handles_.size(); }

 private:
  std::map<DeviceHandle, Open> handles_;
  DeviceHandle next_ = 1;
};

// The byte position that SetFilePointer(FILE_BEGIN) moves to: the two halves joined when a
// high half is given, else `low` alone as a signed 32-bit distance, as Windows takes them.
// Nothing for a position before the start (a high half with its top bit set included).
inline std::optional<std::uint64_t> FilePointerPosition(std::int32_t low,
                                                        const std::int32_t* high) {
  const std::int64_t position =
      high ? static_cast<std::int64_t>(
                 (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*high)) << 32) |
                 static_cast<std::uint32_t>(low))
           : low;
  if (position < 0) return std::nullopt;
  return static_cast<std::uint64_t>(position);
}

}  // namespace rozodo::disk
