#include "carve/deep/directories.h"

#include <vector>

namespace rozodo::carve {

namespace {

struct Run {
  std::uint64_t at = 0;
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  std::uint64_t end = 0;
};

// Whether a record that may close a run of central headers stands at `at`: an end record, a
// ZIP64 end record or a digital signature (a further central header would be in the run).
bool ClosedAt(const DeepIndex& index, std::uint64_t at) {
  return index.ends.Find(at) < index.ends.size() || index.closers.Find(at) < index.closers.size();
}

}  // namespace

DirectoryView ViewOf(const DeepIndex& index, const DirectoryRef& ref) {
  DirectoryView v{ref, std::nullopt};
  if (ref.HasEnd()) v.end = index.ends[ref.end];
  return v;
}

Column<DirectoryRef> FindDirectories(const DeepIndex& index, const IndexOptions& options,
                                     std::string& spillError) {
  // The runs, each whole: a header cut by the damage reads on into foreign bytes, so only one
  // that another record follows counts. Headers inside another's bytes start no run.
  Column<Run> runs;
  const std::uint64_t n = index.centrals.size();
  std::uint64_t i = 0;
  std::uint64_t covered = 0;  // the byte after the last header of the last run
  while (i < n) {
    const CentralEntry first = index.centrals[i];
    if (first.at < covered) {
      ++i;
      continue;
    }
    Run run{first.at, i, 1, first.End()};
    std::uint64_t j = i + 1;
    while (j < n) {
      const CentralEntry next = index.centrals[j];
      if (next.at < run.end) {
        ++j;  // inside the run's last header: not a header of its own
        continue;
      }
      if (next.at != run.end) break;
      run.end = next.End();
      ++run.count;
      ++j;
    }
    covered = run.end;
    if (!ClosedAt(index, run.end)) {
      // The last header runs into foreign bytes: it is not whole.
      --run.count;
      if (run.count > 0) run.end = index.centrals[run.first + run.count - 1].End();
    }
    if (run.count > 0) runs.Append(run);
    if (runs.MemoryBytes() > options.memoryBytes / 4)
      SpillWhenLarge(runs, 0, options.spillDirectory, spillError);
    i = j;
  }

  Column<DirectoryRef> directories;
  std::vector<bool> led(static_cast<std::size_t>(runs.size()), false);
  auto add = [&](const DirectoryRef& d) {
    directories.Append(d);
    if (directories.MemoryBytes() > options.memoryBytes / 4)
      SpillWhenLarge(directories, 0, options.spillDirectory, spillError);
  };
  for (std::uint64_t e = 0; e < index.ends.size(); ++e) {
    const EndEntry end = index.ends[e];
    if (end.directorySize > end.recordsAt || end.directorySize == 0) continue;
    const std::uint64_t r = runs.Find(end.recordsAt - end.directorySize);
    if (r == runs.size()) continue;
    const Run run = runs[r];
    led[static_cast<std::size_t>(r)] = true;
    add({run.at, run.first, run.count, run.end, e});
  }
  for (std::uint64_t r = 0; r < runs.size(); ++r) {
    if (led[static_cast<std::size_t>(r)]) continue;
    const Run run = runs[r];
    add({run.at, run.first, run.count, run.end, UINT64_MAX});
  }
  return directories;
}

}  // namespace rozodo::carve
