#pragma once
// One kind of the index's records, in the order they were added (volume order): in memory while
// the index is small, in a temporary file once the index outgrows its memory (Spill). A spilled
// column keeps a write buffer and a small cache of pages in memory, so that reading it in order
// and binary searches by position stay cheap. Records are added by one thread; once they are
// all there, any number of threads may read them, when ReadConcurrently says so.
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
  // Pages kept, each in the slot its number gives: a lookup is one comparison.
  static constexpr std::size_t kCachedPages = 64;
  // A spilled column writes its new records out this many at a time.
  static constexpr std::size_t kWriteBatch = 16 * kPageRecords;

  std::uint64_t size() const { return written_ + memory_.size(); }
  bool empty() const { return size() == 0; }
  bool spilled() const { return file_ != nullptr; }
  // Set once the file failed: the records from then on are lost, and reads give zeros.
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  std::size_t MemoryBytes() const {
    std::size_t cached = 0;
    for (const Page& p : pages_) cached += p.records.capacity() * sizeof(T);
    return memory_.capacity() * sizeof(T) + cached;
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

  // Reads from several threads at once (never beside an Append) must be asked for first.
  T operator[](std::uint64_t i) const {
    if (i >= written_) return memory_[static_cast<std::size_t>(i - written_)];
    if (!concurrent_)
      return PageOf(i / kPageRecords).records[static_cast<std::size_t>(i % kPageRecords)];
    const std::lock_guard lock(*mutex_);
    const Page& page = PageOf(i / kPageRecords);
    return page.records[static_cast<std::size_t>(i % kPageRecords)];
  }
  // Whether several threads read at once from now on (the cache of a spilled column is then
  // locked around each read).
  void ReadConcurrently(bool yes) { concurrent_ = yes; }

  // The first index whose record's `at` is not below `at` (records are in volume order).
  std::uint64_t LowerBound(std::uint64_t at) const { return LowerBound(at, 0, size()); }
  // The same within [low, high).
  std::uint64_t LowerBound(std::uint64_t at, std::uint64_t low, std::uint64_t high) const {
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
  // The same, searching outwards from `hint`: lookups that walk along the volume find their
  // record at it or just after nearly always. `hint` is left at the record found.
  std::uint64_t FindFrom(std::uint64_t at, std::uint64_t& hint) const {
    const std::uint64_t n = size();
    if (n == 0) return 0;
    if (hint >= n) hint = n - 1;
    // Galloping from the hint: the record sought lies near it, nearly always just after.
    std::uint64_t low = 0;
    std::uint64_t high = n;
    if (Position((*this)[hint]) < at) {
      std::uint64_t step = 1;
      low = hint + 1;
      while (low + step - 1 < n && Position((*this)[low + step - 1]) < at) {
        low += step;
        step *= 2;
      }
      high = std::min(n, low + step);
    } else {
      std::uint64_t step = 1;
      high = hint + 1;
      while (high > step && Position((*this)[high - step - 1]) >= at) {
        high -= step;
        step *= 2;
      }
      low = high > step ? high - step - 1 : 0;
    }
    const std::uint64_t i = LowerBound(at, low, high);
    if (i < n) hint = i;  // a miss too: the next lookup is near it
    return i < n && Position((*this)[i]) == at ? i : n;
  }
  // The index of the record at exactly `at`, or size() when there is none.
  std::uint64_t Find(std::uint64_t at) const {
    const std::uint64_t i = LowerBound(at);
    return i < size() && Position((*this)[i]) == at ? i : size();
  }

 private:
  struct Page {
    std::uint64_t number = UINT64_MAX;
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
    if (pages_.empty()) pages_.resize(kCachedPages);
    Page& page = pages_[static_cast<std::size_t>(number % kCachedPages)];
    if (page.number == number) return page;
    page.records.resize(kPageRecords);
    const std::uint64_t first = number * kPageRecords;
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPageRecords, written_ - first));
    if (failed_ || !file_->ReadAt(first * sizeof(T), page.records.data(), count * sizeof(T))) {
      if (!failed_) error_ = file_->error();
      failed_ = true;
      std::fill(page.records.begin(), page.records.end(), T{});
    }
    page.number = number;
    return page;
  }

  std::vector<T> memory_;
  std::uint64_t written_ = 0;  // records in the file
  std::unique_ptr<SpillFile> file_;
  std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
  bool concurrent_ = false;
  mutable std::vector<Page> pages_;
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
