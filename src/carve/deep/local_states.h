#pragma once
// What the deep pass has learnt of each local header of the index, one byte per header: whether
// a directory claimed it, how its check went, whether a whole record leads to it. A volume of
// millions of headers costs a byte each here.
#include <cstdint>
#include <vector>

#include "carve/deep/check/member.h"

namespace rozodo::carve {

class LocalStates {
 public:
  enum Bit : std::uint8_t {
    kClaimed = 1 << 0,      // a central directory took it as one of its members
    kDetailed = 1 << 1,     // its check found more than its own header tells (the pass keeps that)
    kReached = 1 << 2,      // a whole record ends right here: no cut member's data end here
    kLedTo = 1 << 3,        // some member's next record is this one: no chain starts here
    kVisited = 1 << 4,      // a chain took it
    kBrokenAtEnd = 1 << 5,  // broken, and the data went wrong only at their recorded end
  };

  explicit LocalStates(std::uint64_t count = 0) : bits_(static_cast<std::size_t>(count), 0) {}
  std::uint64_t size() const { return bits_.size(); }
  bool Has(std::uint64_t i, Bit b) const { return (bits_[i] & b) != 0; }
  void Set(std::uint64_t i, Bit b) { bits_[i] |= b; }

  // How its check went; nothing when it was not checked.
  bool Checked(std::uint64_t i) const { return (bits_[i] >> kStateShift) != 0; }
  DataState State(std::uint64_t i) const {
    return static_cast<DataState>((bits_[i] >> kStateShift) - 1);
  }
  void SetState(std::uint64_t i, DataState s) {
    bits_[i] = static_cast<std::uint8_t>((bits_[i] & kLowBits) |
                                         ((static_cast<unsigned>(s) + 1) << kStateShift));
  }

 private:
  static constexpr unsigned kStateShift = 6;
  static constexpr std::uint8_t kLowBits = (1u << kStateShift) - 1;
  std::vector<std::uint8_t> bits_;
};

}  // namespace rozodo::carve
