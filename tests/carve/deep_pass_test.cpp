// The deep pass inside the scan: after the plain scan, over the same volume, its entries
// appended to the same list, numbered on; saved and previewed from what it found; stopped by
// the scan's Stop; and nothing at all when it is off.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "carve/carve_fixture.h"
#include "carve/deep_fixture.h"
#include "carve/deep_run.h"
#include "carve/deep_session.h"
#include "carve/preview.h"
#include "carve/progress.h"
#include "carve/save.h"
#include "carve/scan.h"
#include "carve/walk/extent_walk.h"
#include "core/constants.h"
#include "support/gated_device.h"

namespace rozodo::testing {
namespace {

using carve::ResultEntry;

struct ScanRun {
  std::vector<ResultEntry> entries;
  carve::ScanReport report;
  std::vector<std::filesystem::path> saved;  // one per entry, in list order
};

// Scans `image` with the deep pass on or off and saves every entry into `into`.
ScanRun ScanAndSave(const core::ByteBuffer& image, bool deep, const std::filesystem::path& into,
                    CarveFixture* keep = nullptr) {
  CarveFixture local(image);
  CarveFixture& f = keep ? *keep : local;
  f.context.deep->recovery = deep;
  carve::ScanVolume(f.context);
  ScanRun run{f.Entries(), f.context.report, {}};
  std::filesystem::create_directories(into);
  f.window.BrowseChooses(into.string());
  const carve::SaveReport report = carve::SaveCheckedArchivesReported(f.context);
  for (const carve::SavedFile& file : report.files) {
    EXPECT_TRUE(file.saved()) << file.path;
    EXPECT_EQ(file.unreadableSectors, 0);
    run.saved.emplace_back(file.path);
  }
  return run;
}

class DeepPassInScan : public ::testing::Test {
 protected:
  void SetUp() override {
    drill = MakeDrillImage(dir);
    ASSERT_GE(drill.surviving.size(), 4u);
  }
  TempDir dir;
  DrillImage drill;
};

TEST_F(DeepPassInScan, PlainEntriesComeFirstUnchangedAndTheDamagedArchiveFollows) {
  const ScanRun plain = ScanAndSave(drill.image, false, dir.path() / "plain");
  const ScanRun deep = ScanAndSave(drill.image, true, dir.path() / "deep");

  // Off: nothing of the deep pass, the message as it always was.
  EXPECT_FALSE(plain.report.deepRan);
  EXPECT_EQ(plain.report.message, "扫描完成");
  ASSERT_GE(plain.entries.size(), 1u);
  EXPECT_EQ(plain.entries[0].StartSector,
            static_cast<std::int64_t>(drill.intactCluster * kCluster / 512));

  // On: the plain entries first, same names, sectors and saved bytes.
  ASSERT_GT(deep.entries.size(), plain.entries.size());
  for (std::size_t i = 0; i < plain.entries.size(); ++i) {
    EXPECT_EQ(deep.entries[i].DisplayName, plain.entries[i].DisplayName);
    EXPECT_EQ(deep.entries[i].StartSector, plain.entries[i].StartSector);
    EXPECT_EQ(deep.entries[i].SectorCount, plain.entries[i].SectorCount);
    EXPECT_EQ(FileBytes(deep.saved[i]), FileBytes(plain.saved[i]));
  }
  ASSERT_TRUE(deep.report.deepEntries);
  EXPECT_EQ(static_cast<std::size_t>(*deep.report.deepEntries),
            deep.entries.size() - plain.entries.size());
  EXPECT_EQ(deep.report.message,
            "扫描完成\n深度恢复添加了 " + std::to_string(*deep.report.deepEntries) + " 个条目");

  // The deep entries: numbered on, named by their rebuilt size, each saved file a whole archive.
  std::set<std::string> back;
  for (std::size_t i = plain.entries.size(); i < deep.entries.size(); ++i) {
    const ResultEntry& entry = deep.entries[i];
    const std::filesystem::path& file = deep.saved[i];
    const auto bytes = std::filesystem::file_size(file);
    EXPECT_EQ(entry.DisplayName,
              carve::ArchiveDisplayName(core::kFirstArchiveNumber + static_cast<std::int32_t>(i),
                                        static_cast<std::int64_t>((bytes + 511) / 512)));
    EXPECT_EQ(entry.SectorCount, static_cast<std::int64_t>((bytes + 511) / 512));
    const ZipCheck check = CheckWithZipfile(file);
    EXPECT_TRUE(check.opens && check.allGood) << file;
    EXPECT_TRUE(UnzipTestPasses(file)) << file;
    back.insert(check.good.begin(), check.good.end());
  }
  for (const std::string& name : drill.surviving) EXPECT_EQ(back.count(name), 1u) << name;
}

TEST_F(DeepPassInScan, PreviewOfADeepEntryListsTheMembersItsFileHolds) {
  CarveFixture f(drill.image);
  f.context.deep->recovery = true;
  std::vector<std::int32_t> told;
  f.context.deep->entryListed = [&told](std::int32_t index, const carve::DeepSummary&) {
    told.push_back(index);
  };
  carve::ScanVolume(f.context);
  ASSERT_FALSE(told.empty());
  for (const std::int32_t index : told) {
    std::string unread;
    const std::optional<carve::DeepEntry> entry = f.context.deep->listing.Load(index, unread);
    ASSERT_TRUE(entry.has_value()) << unread;
    f.window.current = index;
    carve::PreviewArchive(f.context);
    std::vector<std::string> shown;
    for (const auto& item : f.window.preview) shown.push_back(NameText(item.name));
    EXPECT_EQ(shown, SavedNames(*entry));
    EXPECT_FALSE(shown.empty());
  }
  // A plain entry is previewed from the volume as before.
  f.window.current = 0;
  carve::PreviewArchive(f.context);
  EXPECT_EQ(f.window.preview.size(), 3u);
  EXPECT_EQ(f.context.deep->listing.Find(0), nullptr);
}

// A disk of archives gives more members than the list may hold in memory: past its share they
// wait in a temporary file. An entry there previews, is checked, and saves as one held in memory
// does. zip writing to a pipe streams every member, so the deep pass lists the archive by its
// structure and its data are checked on the preview, a finding kept for the save.
TEST(DeepPassEntries, AnEntryWaitingInItsTemporaryFileIsCheckedPreviewedAndSavedAsInMemory) {
  TempDir dir;
  const std::string d = dir.path().string();
  ASSERT_EQ(Shell("cd '" + d + "' && seq 1 3000 > a.txt && seq 5 9000 > b.txt" +
                  " && zip -q - a.txt b.txt | cat > piped.zip"),
            0);
  const core::ByteBuffer zip = FileBytes(dir.path() / "piped.zip");
  core::ByteBuffer image(400 * 512, 0);
  std::copy(zip.begin(), zip.end(), image.begin() + 40 * 512);
  for (const std::size_t memory : {std::size_t{32} << 20, std::size_t{0}}) {
    SCOPED_TRACE(memory);
    CarveFixture f(image);
    f.context.deep->options.entryMemoryBytes = memory;
    f.context.deep->recovery = true;
    carve::ScanVolume(f.context);
    ASSERT_EQ(f.Entries().size(), 1u);
    const carve::DeepSummary* listed = f.context.deep->listing.Find(0);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->health.unchecked, 2);
    f.window.current = 0;
    carve::PreviewArchive(f.context);
    std::vector<std::string> shown;
    for (const auto& item : f.window.preview) shown.push_back(NameText(item.name));
    EXPECT_EQ(shown, (std::vector<std::string>{"a.txt", "b.txt"}));
    listed = f.context.deep->listing.Find(0);
    EXPECT_EQ(listed->health.verified, 2);
    EXPECT_EQ(listed->health.unchecked, 0);
    std::string unread;
    const std::optional<carve::DeepEntry> entry = f.context.deep->listing.Load(0, unread);
    ASSERT_TRUE(entry.has_value()) << unread;
    EXPECT_TRUE(std::all_of(entry->members.begin(), entry->members.end(), [](const auto& m) {
      return m.health == carve::MemberHealth::kVerified;
    }));
    const std::filesystem::path into = dir.path() / ("saved-" + std::to_string(memory));
    std::filesystem::create_directories(into);
    f.window.BrowseChooses(into.string());
    const carve::SaveReport report = carve::SaveCheckedArchivesReported(f.context);
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_TRUE(report.files[0].saved());
    const core::ByteBuffer saved = FileBytes(report.files[0].path);
    EXPECT_TRUE(saved.size() >= zip.size() && std::equal(zip.begin(), zip.end(), saved.begin()))
        << saved.size();
  }
}

TEST_F(DeepPassInScan, StopDuringTheDeepPassAddsNothingAndANewScanListsOnce) {
  for (const bool pressAgain : {false, true}) {
    SCOPED_TRACE(pressAgain ? "stop, then a new scan" : "stop");
    CarveFixture f(drill.image);
    f.context.deep->recovery = true;
    std::size_t plainEntries = 0;
    std::string label;
    int bar = -1;
    int deepBar = -1;
    bool pressed = false;
    f.window.AtEveryEventPoint([&] {
      if (pressed || !f.context.deep->progress) return;
      pressed = true;
      plainEntries = f.Entries().size();
      carve::ShowProgress(f.context);
      label = f.window.percentLabel;
      bar = f.window.progress;
      deepBar = static_cast<int>(*f.context.deep->progress * 100);
      carve::StopScanIfRunning(f.context);
      EXPECT_FALSE(carve::IsScanRunning(f.context));
      if (pressAgain) carve::ScanVolume(f.context);
    });
    carve::ScanVolume(f.context);
    ASSERT_TRUE(pressed) << "the deep pass let no events through";
    // The bar shows the deep pass, not the finished scan's "完成".
    EXPECT_EQ(bar, deepBar);
    EXPECT_LE(bar, 100);  // the pass runs on its own thread and may be through by then
    EXPECT_EQ(label.back(), '%') << label;
    if (!pressAgain) {
      EXPECT_EQ(f.Entries().size(), plainEntries) << "no entry after the stop";
      EXPECT_EQ(f.context.deep->listing.size(), 0u);
      EXPECT_TRUE(f.context.report.stopped);
      EXPECT_FALSE(f.context.report.deepEntries);
      EXPECT_NE(f.context.report.message.find("深度恢复已停止"), std::string::npos);
    } else {
      // The newer scan ran to its end with its own deep pass; the stopped one listed nothing.
      ASSERT_TRUE(f.context.report.deepEntries);
      EXPECT_EQ(f.Entries().size(), plainEntries + *f.context.report.deepEntries);
      EXPECT_EQ(f.context.deep->listing.size(),
                static_cast<std::size_t>(*f.context.report.deepEntries));
      EXPECT_GT(f.context.deep->listing.size(), 0u);
    }
    EXPECT_FALSE(f.context.deep->progress);
  }
}

TEST_F(DeepPassInScan, ClosingDuringTheDeepPassEndsItWithoutTouchingTheWindow) {
  CarveFixture f(drill.image);
  f.context.deep->recovery = true;
  std::size_t entries = 0;
  f.window.AtEveryEventPoint([&] {
    if (f.context.deep->progress && !f.context.closing) {
      entries = f.Entries().size();
      carve::AbandonForClose(f.context);
    }
  });
  carve::ScanVolume(f.context);
  EXPECT_TRUE(f.context.closing);
  EXPECT_EQ(f.Entries().size(), entries);
  EXPECT_TRUE(f.window.messages.empty());
}

// A read of the deep pass that hangs (a failing disk) holds neither a Stop nor a close: the scan
// ends at once, and a new scan afterwards runs its own deep pass to the end.
TEST_F(DeepPassInScan, StopAndCloseAnswerWhileADeepPassReadHangs) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "stop");
    core::ScanState state;
    disk::MemoryDevice memory;
    memory.AddVolume('C', drill.image);
    GatedDevice device(memory);
    ScriptedWindow window;
    carve::CarveContext context{state, device, window};
    state.DriveLetter = "C";
    state.TotalSectors = static_cast<std::int64_t>(drill.image.size() / 512);
    context.deep->recovery = true;
    context.chunkWait = std::chrono::milliseconds(5);
    bool held = false;
    bool pressed = false;
    window.AtEveryEventPoint([&] {
      // The plain scan's last event point: every read after it is the deep pass's.
      if (!held && !context.deep->progress && state.CurrentSector >= state.TotalSectors) {
        device.Hold();
        held = true;
      } else if (held && !pressed && context.deep->progress &&
                 device.readsArrived() > device.readsDone()) {
        pressed = true;
        if (close) {
          carve::AbandonForClose(context);
        } else {
          carve::StopScanIfRunning(context);
        }
      }
    });
    carve::ScanVolume(context);
    ASSERT_TRUE(pressed);
    EXPECT_GT(device.readsArrived(), device.readsDone()) << "returned only once the read did";
    if (close) {
      EXPECT_TRUE(window.messages.empty());
      device.Release();
      continue;  // the context waits for the stopped pass as it goes
    }
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_NE(window.messages[0].text.find("深度恢复已停止"), std::string::npos);
    EXPECT_EQ(context.deep->listing.size(), 0u);

    window.AtEveryEventPoint({});
    device.Release();
    carve::ScanVolume(context);
    ASSERT_TRUE(context.report.deepEntries);
    EXPECT_GT(*context.report.deepEntries, 0);
    EXPECT_EQ(context.deep->listing.size(), static_cast<std::size_t>(*context.report.deepEntries));
  }
}

TEST(DeepPassVolume, AnArchiveFileOfPartSectorsKeepsItsTail) {
  // An archive file scanned as it is: no whole number of sectors, its end record in the last
  // part sector, which the plain scan never reads.
  TempDir dir;
  ASSERT_EQ(Python(dir, R"(
import os, sys, zipfile
d = sys.argv[1]
with zipfile.ZipFile(os.path.join(d, 'a.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(6):
        z.writestr('f%d.txt' % i, ('%d ' % i) * (1500 + 311 * i))
)"),
            0);
  core::ByteBuffer file = FileBytes(dir.path() / "a.zip");
  ASSERT_NE(file.size() % 512, 0u);
  CarveFixture f(file);
  ASSERT_EQ(f.state.TotalSectors, static_cast<std::int64_t>(file.size() / 512));
  f.context.deep->recovery = true;
  carve::ScanVolume(f.context);
  const std::unique_ptr<carve::DeviceVolumeReader> volume = carve::OpenDeepVolume(f.context);
  EXPECT_EQ(volume->Size(), file.size());
  f.window.BrowseChooses(dir.path().string());
  const carve::SaveReport report = carve::SaveCheckedArchivesReported(f.context);
  // The deep entry is the file itself, byte for byte, none of it unreadable.
  bool whole = false;
  for (const carve::SavedFile& saved : report.files) {
    EXPECT_EQ(saved.unreadableSectors, 0) << saved.path;
    whole = whole || FileBytes(saved.path) == file;
  }
  EXPECT_TRUE(whole);
}

}  // namespace
}  // namespace rozodo::testing
