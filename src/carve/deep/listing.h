#pragma once
// The deep pass's entries in the result list. The list itself holds only names and sectors;
// an entry the deep pass added is saved and previewed from what the pass found, so that is
// kept here, by the entry's index in the list.
#include <cstdint>
#include <map>

#include "carve/deep/findings.h"

namespace rozodo::carve {

class DeepListing {
 public:
  void Clear() { entries_.clear(); }
  void Add(std::int32_t index, DeepEntry entry) { entries_[index] = std::move(entry); }
  // Nothing for an entry of the plain scan (or an index without entry).
  const DeepEntry* Find(std::int32_t index) const {
    const auto it = entries_.find(index);
    return it == entries_.end() ? nullptr : &it->second;
  }
  DeepEntry* Find(std::int32_t index) {
    const auto it = entries_.find(index);
    return it == entries_.end() ? nullptr : &it->second;
  }
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::int32_t, DeepEntry> entries_;
};

}  // namespace rozodo::carve
