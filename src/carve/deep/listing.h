#pragma once
// The deep pass's entries in the result list. The list itself holds only names and sectors;
// an entry the deep pass added is saved and previewed from what the pass found, so that is
// kept here, by the entry's index in the list: the stores the passes handed over (their members
// perhaps in a temporary file), and for each index its entry's place in one of them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "carve/deep/entry_store.h"
#include "carve/deep/findings.h"

namespace rozodo::carve {

class DeepListing {
 public:
  void Clear() {
    at_.clear();
    stores_.clear();
  }
  // Takes a pass's entries; List then puts them in the list one by one.
  void Hold(DeepEntryStore store) { stores_.push_back(std::move(store)); }
  DeepEntryStore& Held() { return stores_.back(); }
  // The k-th entry of the store held last is the list's entry at `index`.
  void List(std::int32_t index, std::size_t k) { at_[index] = {stores_.size() - 1, k}; }

  // Nothing for an entry of the plain scan (or an index without entry).
  const DeepSummary* Find(std::int32_t index) const {
    const auto it = at_.find(index);
    return it == at_.end() ? nullptr : &stores_[it->second.first].Summary(it->second.second);
  }
  // The whole entry at `index`; nothing for a plain one, or when its temporary file could not
  // be read (`error` then says why).
  std::optional<DeepEntry> Load(std::int32_t index, std::string& error) {
    const auto it = at_.find(index);
    if (it == at_.end()) return std::nullopt;
    DeepEntryStore& store = stores_[it->second.first];
    std::optional<DeepEntry> e = store.Load(it->second.second);
    if (!e) error = store.error();
    return e;
  }
  // Puts `entry` in the place of the one at `index` (a check changed its health); false when
  // it could not be kept (the one before stays).
  bool Replace(std::int32_t index, DeepEntry entry) {
    const auto it = at_.find(index);
    return it != at_.end() &&
           stores_[it->second.first].Replace(it->second.second, std::move(entry));
  }
  std::size_t size() const { return at_.size(); }

 private:
  std::vector<DeepEntryStore> stores_;
  std::map<std::int32_t, std::pair<std::size_t, std::size_t>> at_;  // index → store, entry
};

}  // namespace rozodo::carve
