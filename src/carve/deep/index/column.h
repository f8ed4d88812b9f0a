#pragma once
// One kind of the index's records, in the order they were added (volume order): in memory while
// the index is small, in a temporary file once the index outgrows its memory (Spill). A spilled
// column keeps a write buffer and a small cache of pages in memory, so that reading it in order
// and binary searches by position stay cheap. Records are added by one thread; once they are
// all there, any number of threads may read them.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "carve/deep/index/spill_file.h"

namespace rozodo::carve {

template <typename T>
class Column {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  static constexpr std::size_t kPageRecords = std::max<std::size_t>(1, 65536 / sizeof(T));
  static constexpr std::size_t kCachedPages = 16;
  // A spilled column writes its new records out this many at a time.
  static constexpr std::size_t kWriteBatch = 16 * kPageRecords;

  std::uint64_t size() const { return written_ + memory_.size(); }
  bool empty() const { return size() == 0; }
  bool spilled() const { return file_ != nullptr; }
  // Set once the file failed: the records from then on are lost, and reads give zeros.
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  std::size_t MemoryBytes() const {
    return memory_.capacity() * sizeof(T) + pages_.size() * kPageRecords * sizeof(T);
  }

  void Append(const T& record) {
    memory_.push_back(record);
    if (file_ && memory_.size() >= kWriteBatch) Flush();
  }

  // Moves the records into `file`; the memory they took is given back.
  bool Spill(std::unique_ptr<SpillFile> file) {
    file_ = std::move(file);
    Flush();
    std::vector<T>().swap(memory_);
    memory_.reserve(kWriteBatch);
    return !failed_;
  }

  // Reads may come from several threads at once (never beside an Append).
  T operator[](std::uint64_t i) const {
    if (i >= written_) return memory_[static_cast<std::size_t>(i - written_)];
    const std::lock_guard lock(*mutex_);
    const Page& page = PageOf(i / kPageRecords);
    return page.records[static_cast<std::size_t>(i % kPageRecords)];
  }

  // The first index whose record's `at` is not below `at` (records are in volume order).
  std::uint64_t LowerBound(std::uint64_t at) const {
    std::uint64_t low = 0;
    std::uint64_t high = size();
    while (low < high) {
      const std::uint64_t mid = low + (high - low) / 2;
      if (Position((*this)[mid]) < at) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return low;
  }
  // The same, looking first at `hint` and the record after it: lookups that walk along the
  // volume find their record there nearly always. `hint` is left at the record found.
  std::uint64_t FindFrom(std::uint64_t at, std::uint64_t& hint) const {
    const std::uint64_t n = size();
    for (std::uint64_t i = hint; i < n && i <= hint + 1; ++i) {
      const std::uint64_t p = Position((*this)[i]);
      if (p == at) return hint = i;
      if (p > at) break;
    }
    const std::uint64_t i = Find(at);
    if (i < n) hint = i;
    return i;
  }
  // The index of the record at exactly `at`, or size() when there is none.
  std::uint64_t Find(std::uint64_t at) const {
    const std::uint64_t i = LowerBound(at);
    return i < size() && Position((*this)[i]) == at ? i : size();
  }

 private:
  struct Page {
    std::uint64_t number = UINT64_MAX;
    std::uint64_t lastUse = 0;
    std::vector<T> records;
  };

  static std::uint64_t Position(const T& record) {
    if constexpr (std::is_integral_v<T>) {
      return record;
    } else {
      return record.at;
    }
  }

  void Flush() {
    if (memory_.empty() || failed_) {
      memory_.clear();
      return;
    }
    if (!file_->WriteAt(written_ * sizeof(T), memory_.data(), memory_.size() * sizeof(T))) {
      failed_ = true;
      error_ = file_->error();
    }
    written_ += memory_.size();
    memory_.clear();
  }

  const Page& PageOf(std::uint64_t number) const {
    ++clock_;
    for (Page& p : pages_) {
      if (p.number == number) {
        p.lastUse = clock_;
        return p;
      }
    }
    if (pages_.size() < kCachedPages) pages_.emplace_back();
    Page& page = *std::min_element(pages_.begin(), pages_.end(), [](const Page& a, const Page& b) {
      return a.lastUse < b.lastUse;
    });
    page.records.resize(kPageRecords);
    const std::uint64_t first = number * kPageRecords;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kPageRecords, written_ - first));
    if (failed_ || !file_->ReadAt(first * sizeof(T), page.records.data(), count * sizeof(T))) {
      if (!failed_) error_ = file_->error();
      failed_ = true;
      std::fill(page.records.begin(), page.records.end(), T{});
    }
    page.number = number;
    page.lastUse = clock_;
    return page;
  }

  std::vector<T> memory_;
  std::uint64_t written_ = 0;  // records in the file
  std::unique_ptr<SpillFile> file_;
  std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
  mutable std::vector<Page> pages_;
  mutable std::uint64_t clock_ = 0;
  mutable bool failed_ = false;
  mutable std::string error_;
};

// Moves `column` into a temporary file in `directory` once it takes `threshold` bytes or more
// of memory; `error` receives the reason when the file cannot be made (the column then stays in
// memory).
template <typename T>
void SpillWhenLarge(Column<T>& column, std::size_t threshold, const std::string& directory,
                    std::string& error) {
  if (column.spilled() || column.MemoryBytes() < threshold || !error.empty()) return;
  std::unique_ptr<SpillFile> file = SpillFile::Create(directory, error);
  if (file) column.Spill(std::move(file));
}

}  // namespace rozodo::carve
