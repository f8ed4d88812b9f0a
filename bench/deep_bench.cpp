// The deep pass on a disk image, beside the plain scan: runs the plain scan as the command
// line does (carve::ScanVolume on a headless window), then the deep pass over the same volume
// with the plain scan's extents, saves every deep entry into a directory under its display
// name (numbering continued), and prints one JSON object with the times and the entries.
// bench/deep_recovery.py builds the damage images, runs this and checks the saved files.
//
//   deep_bench IMAGE OUTDIR
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "carve/context.h"
#include "carve/deep/entry_check.h"
#include "carve/deep/entry_store.h"
#include "carve/deep/pass.h"
#include "carve/deep/writer.h"
#include "carve/headless_window.h"
#include "carve/output/replacing_file.h"
#include "carve/read/volume_reader.h"
#include "carve/result_list.h"
#include "carve/scan.h"
#include "carve/walk/extent_walk.h"
#include "disk/drives/table_device.h"
#include "disk/geometry.h"

namespace {

using namespace rozodo;

// Answers drive selection with a letter fixed at construction, so that disk::SelectDrive can run
// without anyone picking a drive.
class FixedDrive : public disk::DriveSource {
 public:
  explicit FixedDrive(std::string letter) : letter_(std::move(letter)) {}
  std::string SelectedDriveLetter() override { return letter_; }

 private:
  std::string letter_;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The switch has no default, so a value outside the four enumerators falls through to the empty
// string. The results go straight into the JSON "health" array, one per member.
const char* HealthName(carve::MemberHealth h) {
  switch (h) {
    case carve::MemberHealth::kVerified:
      return "verified";
    case carve::MemberHealth::kUnverified:
      return "unverified";
    case carve::MemberHealth::kLost:
      return "lost";
    case carve::MemberHealth::kUnchecked:
      return "unchecked";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: deep_bench IMAGE OUTDIR\n");
    return 2;
  }
  disk::DriveTable table;
  disk::DiskError error;
  const auto letter = table.AttachImage(argv[1], error);
  if (!letter) {
    std::fprintf(stderr, "cannot attach %s: %s\n", argv[1],
                 std::string(disk::DiskErrorKindName(error.kind)).c_str());
    return 1;
  }
  disk::TableDevice device(std::move(table));
  core::ScanState state;
  FixedDrive drive(std::string(1, *letter));
  disk::SelectDrive(state, device, drive);

  carve::HeadlessWindow window;
  carve::CarveContext context{state, device, window,
                              carve::EventPump(std::chrono::milliseconds(10))};
  const auto plainStart = std::chrono::steady_clock::now();
  carve::ScanVolume(context);
  const double plainSeconds = Seconds(plainStart);
  std::vector<carve::KnownExtent> known;
  for (const carve::ResultEntry& e : carve::ReadResultEntries(window))
    known.push_back({e.StartSector, e.SectorCount});

  carve::DeviceVolumeReader volume(device, state.DriveLetter, state.TotalSectors);
  const auto deepStart = std::chrono::steady_clock::now();
  std::vector<carve::DeepEntry> entries = carve::DeepScan(volume, known);
  const double deepSeconds = Seconds(deepStart);

  std::printf("{\"plain_seconds\": %.4f, \"deep_seconds\": %.4f, \"total_sectors\": %lld,\n",
              plainSeconds, deepSeconds, static_cast<long long>(state.TotalSectors));
  std::printf(" \"plain\": [");
  for (std::size_t k = 0; k < known.size(); ++k) {
    std::printf("%s[%lld, %lld]", k ? ", " : "", static_cast<long long>(known[k].startSector),
                static_cast<long long>(known[k].sectorCount));
  }
  std::printf("],\n \"deep\": [");
  std::int32_t number = state.NextArchiveNumber;
  int failed = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    carve::DeepEntry& e = entries[k];
    const std::string name =
        carve::ArchiveDisplayName(number++, carve::SummaryOf(e).ArchiveSectors());
    const std::string path = std::string(argv[2]) + "/" + name;
    carve::CheckDeepEntry(volume, e);  // as a save checks first
    carve::ReplacingFile file(path);
    carve::ReplacingFileSink sink(file);
    const bool saved = file.Open() && carve::WriteDeepArchive(volume, e, sink).ok && file.Commit();
    failed += saved ? 0 : 1;
    std::printf(
        "%s\n  {\"file\": \"%s\", \"saved\": %s, \"intact\": %s, \"listed\": %d, \"verified\": %d, "
        "\"unverified\": %d, \"lost\": %d, \"fragments\": [",
        k ? "," : "", path.c_str(), saved ? "true" : "false", e.intact ? "true" : "false",
        e.health.listed, e.health.verified, e.health.unverified, e.health.lost);
    const auto sectors = e.FragmentSectors();
    for (std::size_t f = 0; f < sectors.size(); ++f) {
      std::printf("%s[%lld, %lld]", f ? ", " : "", static_cast<long long>(sectors[f].first),
                  static_cast<long long>(sectors[f].count));
    }
    std::printf("], \"health\": [");
    for (std::size_t m = 0; m < e.members.size(); ++m) {
      std::printf("%s\"%s\"", m ? ", " : "", HealthName(e.members[m].health));
    }
    std::printf("]}");
  }
  std::printf("]}\n");
  return failed == 0 ? 0 : 1;
}
