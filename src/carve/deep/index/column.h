#pragma once
// One kind of the index's records, in the order they were added (volume order): in memory while
// the index is small, in a temporary file once the index outgrows its memory (Spill). A spilled
// column keeps in memory a write buffer, a small cache of pages, the position of each page's
// first record and, when asked, a filter of the positions it holds: reading it in order costs a
// read per page, a lookup by position one page read at most, and none when the filter rules the
// position out. Records are added by one thread; once they are
// all there, any number of threads may read them, when ReadConcurrently says so: each reading
// thread, numbered by an IndexReaderScope, then has a cache of pages of its own.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "carve/deep/index/spill_file.h"

namespace rozodo::carve {

// The number of this thread among those reading the index at once: 0 on the thread that built
// it and on any thread reading alone.
inline thread_local std::size_t tIndexReader = 0;

// Numbers the thread it lives on as reader `number` while it lives.
class IndexReaderScope {
 public:
  explicit IndexReaderScope(std::size_t number) : saved_(tIndexReader) { tIndexReader = number; }
  ~IndexReaderScope() { tIndexReader = saved_; }
  IndexReaderScope(const IndexReaderScope&) = delete;
  IndexReaderScope& operator=(const IndexReaderScope&) = delete;

 private:
  std::size_t saved_;
};

template <typename T>
class Column {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  static constexpr std::size_t kPageRecords = std::max<std::size_t>(1, 4096 / sizeof(T));
  // Pages kept, each in the slot its number gives: a lookup is one comparison.
  static constexpr std::size_t kCachedPages = 256;
  // A spilled column writes its new records out this many at a time.
  static constexpr std::size_t kWriteBatch = 256 * kPageRecords;

  std::uint64_t size() const { return written_ + memory_.size(); }
  bool empty() const { return size() == 0; }
  bool spilled() const { return file_ != nullptr; }
  // Set once the file failed: the records from then on are lost, and reads give zeros.
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  std::size_t MemoryBytes() const {
    std::size_t cached = 0;
    for (const Cache& c : caches_) {
      cached += c.readBuffer.capacity() * sizeof(T);
      for (const Page& p : c.pages) cached += p.records.capacity() * sizeof(T);
    }
    return memory_.capacity() * sizeof(T) + cached +
           (pageFirsts_.capacity() + filter_.capacity()) * sizeof(std::uint64_t);
  }

  void Append(const T& record) {
    memory_.push_back(record);
    if (!filter_.empty() && memory_.size() - remembered_ >= kRememberBatch) RememberNew();
    if (file_ && memory_.size() >= kWriteBatch) Flush();
  }

  // Moves the records into `file`; the memory they took is given back. With `filterBytes`, the
  // column keeps a filter of its records' positions that big, so that looking up a position
  // that holds none (most lookups on a volume of stray headers) reads nothing.
  bool Spill(std::unique_ptr<SpillFile> file, std::size_t filterBytes = 0) {
    file_ = std::move(file);
    // Words are picked by a 32-bit scale (SlotOf): fewer than 2^32 of them.
    const std::size_t words = std::min<std::size_t>(filterBytes / 8, std::size_t{1} << 31);
    filter_.assign(filterBytes == 0 ? 0 : std::max<std::size_t>(1, words), 0);
    remembered_ = 0;
    Flush();
    std::vector<T>().swap(memory_);
    memory_.reserve(kWriteBatch);
    return !failed_;
  }

  // The bytes its records take, wherever they are.
  std::uint64_t RecordBytes() const { return size() * sizeof(T); }
  // Reads the records back from the file into memory and lets the file go: lookups are then
  // plain loads, and threads need no lock. False, the column as it was, when the read fails.
  bool Unspill() {
    if (!file_ || failed_) return !failed_;
    std::vector<T> all(static_cast<std::size_t>(size()));
    if (!file_->ReadAt(0, all.data(), static_cast<std::size_t>(written_) * sizeof(T))) {
      error_ = file_->error();
      failed_ = true;
      return false;
    }
    std::copy(memory_.begin(), memory_.end(), all.begin() + static_cast<std::ptrdiff_t>(written_));
    memory_ = std::move(all);
    written_ = 0;
    file_.reset();
    std::vector<std::uint64_t>().swap(pageFirsts_);
    std::vector<std::uint64_t>().swap(filter_);
    caches_ = std::vector<Cache>(1);
    remembered_ = 0;
    return true;
  }

  // Reads from several threads at once (never beside an Append) must be asked for first.
  T operator[](std::uint64_t i) const {
    if (i >= written_) return memory_[static_cast<std::size_t>(i - written_)];
    std::unique_lock<std::mutex> lock;
    return Record(i, Mine(lock));
  }
  // Records [first, first + count) into `out`, a page at a time: a directory's entries are read
  // whole, several times over, and one lookup per record costs more than the copy.
  void CopyOut(std::uint64_t first, std::uint64_t count, T* out) const {
    std::unique_lock<std::mutex> lock;
    Cache& cache = Mine(lock);
    const std::uint64_t end = first + count;
    for (std::uint64_t i = first; i < end;) {
      if (i >= written_) {
        std::copy_n(memory_.begin() + static_cast<std::ptrdiff_t>(i - written_), end - i, out);
        return;
      }
      const Page& page = PageOf(i / kPageRecords, cache);
      const std::uint64_t from = i % kPageRecords;
      const std::uint64_t n =
          std::min(end, std::min(written_, (i / kPageRecords + 1) * kPageRecords)) - i;
      std::copy_n(page.records.begin() + static_cast<std::ptrdiff_t>(from), n, out);
      out += n;
      i += n;
    }
  }

  // How many threads read at once from now on, numbered 0 to `readers` - 1 by their
  // IndexReaderScope; 1 when only one does again. Each has a cache of pages of its own, so that
  // none waits on another (a thread without a number shares one under a lock). Back to one,
  // the other caches go, and a read that failed on any of them is the column's failure.
  void ReadConcurrently(std::size_t readers) {
    if (readers > 1) {
      caches_.resize(std::max(caches_.size(), readers + 1));
      return;
    }
    for (Cache& c : caches_) {
      if (c.failed && !failed_) {
        failed_ = true;
        error_ = c.error;
      }
    }
    caches_.resize(1);
  }

  // The first index whose record's `at` is not below `at` (records are in volume order).
  std::uint64_t LowerBound(std::uint64_t at) const { return LowerBound(at, 0, size()); }
  // The same within [low, high).
  std::uint64_t LowerBound(std::uint64_t at, std::uint64_t low, std::uint64_t high) const {
    if (!pageFirsts_.empty()) {
      // The first record of every page written out is kept in memory: the search narrows to
      // one page before it reads any, so a lookup costs one page, not one per halving.
      const auto k = static_cast<std::uint64_t>(
          std::lower_bound(pageFirsts_.begin(), pageFirsts_.end(), at) - pageFirsts_.begin());
      const std::uint64_t base = k > 0 ? (k - 1) * kPageRecords : 0;
      low = std::min(high, std::max(low, base));
      if (k < pageFirsts_.size()) high = std::max(low, std::min(high, k * kPageRecords));
    }
    std::unique_lock<std::mutex> lock;
    Cache& cache = Mine(lock);
    while (low < high) {
      const std::uint64_t mid = low + (high - low) / 2;
      if (Position(Record(mid, cache)) < at) {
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
    if (!pageFirsts_.empty()) {
      // A walk along the volume finds its record at the hint or just after it, in a page the
      // cache holds: asked first, that costs neither the filter nor the page search.
      const bool atHand = Cached(hint) && Cached(std::min(n - 1, hint + 1));
      if (!atHand && RuledOut(at)) return n;
      for (std::uint64_t i = hint; i < std::min(n, hint + 2); ++i) {
        if (Position((*this)[i]) == at) return hint = i;
      }
      if (atHand && RuledOut(at)) return n;
      // Otherwise the page firsts find the one page to read: galloping would read one per step.
      const std::uint64_t i = LowerBound(at);
      if (i < n) hint = i;
      return i < n && Position((*this)[i]) == at ? i : n;
    }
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
    if (RuledOut(at)) return size();
    const std::uint64_t i = LowerBound(at);
    return i < size() && Position((*this)[i]) == at ? i : size();
  }

 private:
  struct Page {
    std::uint64_t number = UINT64_MAX;
    std::vector<T> records;
  };
  // The pages one reading thread keeps, in the slot each page's number gives: a lookup is one
  // comparison.
  struct Cache {
    std::vector<Page> pages;
    std::vector<T> readBuffer;            // the pages of one read, before they go to theirs
    std::uint64_t lastRead = UINT64_MAX;  // the last page read
    bool failed = false;                  // a read failed while threads read at once
    std::string error;
  };

  // Whether several threads read at once (ReadConcurrently gave each a cache).
  bool Concurrent() const { return caches_.size() > 1; }
  // The calling thread's cache: the first while one thread reads; while several do, the one its
  // number gives, or the spare one, locked, for a thread without a number.
  Cache& Mine(std::unique_lock<std::mutex>& lock) const {
    if (!Concurrent()) return caches_[0];
    if (tIndexReader + 1 < caches_.size()) return caches_[tIndexReader];
    lock = std::unique_lock(*mutex_);
    return caches_.back();
  }

  static std::uint64_t Position(const T& record) {
    if constexpr (std::is_integral_v<T>) {
      return record;
    } else {
      return record.at;
    }
  }

  void Flush() {
    RememberNew();
    remembered_ = 0;
    if (memory_.empty() || failed_) {
      memory_.clear();
      return;
    }
    for (std::uint64_t i = (written_ + kPageRecords - 1) / kPageRecords * kPageRecords;
         i < written_ + memory_.size(); i += kPageRecords) {
      pageFirsts_.push_back(Position(memory_[static_cast<std::size_t>(i - written_)]));
    }
    if (!file_->WriteAt(written_ * sizeof(T), memory_.data(), memory_.size() * sizeof(T))) {
      failed_ = true;
      error_ = file_->error();
    }
    written_ += memory_.size();
    memory_.clear();
  }

  // Two bits of the filter per position (a Bloom filter): a position whose bits are not both
  // set holds no record; one whose bits are may, and is looked up. Both lie in one word, so
  // that remembering or asking costs one cache miss, not two: on a volume of nothing but
  // headers the filter takes a bit pair per record at the rate the volume is read.
  struct FilterSlot {
    std::size_t word;
    std::uint64_t bits;
  };
  FilterSlot SlotOf(std::uint64_t at) const {
    std::uint64_t h = at + 0x9E3779B97F4A7C15ULL;  // splitmix64's finaliser
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
    h ^= h >> 31;
    // The high half picks the word (scaled, not divided); the low bits the two bits in it.
    const std::uint64_t words = filter_.size();
    const auto word = static_cast<std::size_t>(((h >> 32) * words) >> 32);
    return {word, (std::uint64_t{1} << (h & 63)) | (std::uint64_t{1} << ((h >> 6) & 63))};
  }
  // Positions are remembered this many at a time: each sets bits in a word of its own, nearly
  // always a cache miss, and asking for a batch of words before setting any lets those misses
  // overlap instead of each waiting for the last. Indexing a disk of archives spent half its
  // time waiting on them one by one.
  static constexpr std::size_t kRememberBatch = 64;

  // Remembers the positions of the records appended since the last time.
  void RememberNew() {
    if (filter_.empty()) {
      remembered_ = memory_.size();
      return;
    }
    while (remembered_ < memory_.size()) {
      const std::size_t n = std::min(kRememberBatch, memory_.size() - remembered_);
      FilterSlot pending[kRememberBatch];
      for (std::size_t k = 0; k < n; ++k) {
        pending[k] = SlotOf(Position(memory_[remembered_ + k]));
        __builtin_prefetch(&filter_[pending[k].word], 1);
      }
      for (std::size_t k = 0; k < n; ++k) filter_[pending[k].word] |= pending[k].bits;
      remembered_ += n;
    }
  }
  // Whether the filter says no record stands at `at`. A walk along the volume finds its page in
  // the cache, which answers as well as the filter does, and the filter's bits cost a cache
  // miss of their own; so a cached page is asked instead (when no other thread may touch the
  // cache).
  bool RuledOut(std::uint64_t at) const {
    if (filter_.empty()) return false;
    // The records appended since the filter last took their positions lie last in volume order.
    if (remembered_ < memory_.size() && at >= Position(memory_[remembered_])) return false;
    const std::vector<Page>& pages = caches_[0].pages;
    if (!Concurrent() && !pages.empty() && !pageFirsts_.empty()) {
      const auto k = static_cast<std::uint64_t>(
          std::upper_bound(pageFirsts_.begin(), pageFirsts_.end(), at) - pageFirsts_.begin());
      if (k > 0 && pages[static_cast<std::size_t>((k - 1) % kCachedPages)].number == k - 1)
        return false;
    }
    return !MayHold(at);
  }
  bool MayHold(std::uint64_t at) const {
    if (filter_.empty()) return true;
    const FilterSlot slot = SlotOf(at);
    return (filter_[slot.word] & slot.bits) == slot.bits;
  }

  // Whether record `i` is at hand without a read (in memory, or in a cached page); never while
  // other threads may be filling the cache.
  bool Cached(std::uint64_t i) const {
    if (i >= written_) return true;
    const std::vector<Page>& pages = caches_[0].pages;
    if (Concurrent() || pages.empty()) return false;
    const std::uint64_t number = i / kPageRecords;
    return pages[static_cast<std::size_t>(number % kCachedPages)].number == number;
  }

  // Record `i`, without the lock that concurrent readers need.
  T Record(std::uint64_t i, Cache& cache) const {
    if (i >= written_) return memory_[static_cast<std::size_t>(i - written_)];
    return PageOf(i / kPageRecords, cache).records[static_cast<std::size_t>(i % kPageRecords)];
  }

  // Pages read at once when a lookup asks for the page after the last one read: the deep pass
  // runs along its columns time and again, and a read per page costs more than the copy. A
  // lookup that jumps about reads its one page.
  static constexpr std::uint64_t kReadAhead = 16;

  const Page& PageOf(std::uint64_t number, Cache& cache) const {
    if (cache.pages.empty()) cache.pages.resize(kCachedPages);
    Page& page = cache.pages[static_cast<std::size_t>(number % kCachedPages)];
    if (page.number == number) return page;
    const std::uint64_t pagesWritten = (written_ + kPageRecords - 1) / kPageRecords;
    const std::uint64_t run =
        number == cache.lastRead + 1 ? std::min(kReadAhead, pagesWritten - number) : 1;
    cache.lastRead = number + run - 1;
    const std::uint64_t first = number * kPageRecords;
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(run * kPageRecords, written_ - first));
    cache.readBuffer.resize(count);
    const bool read = !failed_ && !cache.failed &&
                      file_->ReadAt(first * sizeof(T), cache.readBuffer.data(), count * sizeof(T));
    if (!read && !failed_ && !cache.failed) {
      // While threads read at once, each keeps its failure to itself until they are through.
      (Concurrent() ? cache.error : error_) = file_->error();
      (Concurrent() ? cache.failed : failed_) = true;
    }
    for (std::uint64_t k = 0; k < run; ++k) {
      Page& p = cache.pages[static_cast<std::size_t>((number + k) % kCachedPages)];
      p.records.resize(kPageRecords);
      const std::size_t from = static_cast<std::size_t>(k) * kPageRecords;
      const std::size_t n = std::min(kPageRecords, count - from);
      if (read) {
        std::copy_n(cache.readBuffer.begin() + static_cast<std::ptrdiff_t>(from), n,
                    p.records.begin());
      } else {
        std::fill(p.records.begin(), p.records.end(), T{});
      }
      p.number = number + k;
    }
    return page;
  }

  std::vector<T> memory_;
  std::uint64_t written_ = 0;  // records in the file
  std::unique_ptr<SpillFile> file_;
  std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
  // The first is the lone reader's; more while several threads read at once.
  mutable std::vector<Cache> caches_ = std::vector<Cache>(1);
  std::vector<std::uint64_t> pageFirsts_;  // the position of each written page's first record
  std::vector<std::uint64_t> filter_;      // bits of the positions held, once spilled
  std::size_t remembered_ = 0;             // of memory_, the records the filter holds
  mutable bool failed_ = false;
  mutable std::string error_;
};

// Moves `column` into a temporary file in `directory` once it takes `threshold` bytes or more
// of memory; `error` receives the reason when the file cannot be made (the column then stays in
// memory).
template <typename T>
void SpillWhenLarge(Column<T>& column, std::size_t threshold, const std::string& directory,
                    std::string& error, std::size_t filterBytes = 0) {
  if (column.spilled() || column.MemoryBytes() < threshold || !error.empty()) return;
  std::unique_ptr<SpillFile> file = SpillFile::Create(directory, error);
  if (file) column.Spill(std::move(file), filterBytes);
}

}  // namespace rozodo::carve
