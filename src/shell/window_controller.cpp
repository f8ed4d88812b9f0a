#include "shell/window_controller.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "carve/deep_session.h"
#include "carve/preview.h"
#include "carve/result_list.h"
#include "carve/save.h"
#include "carve/scan.h"
#include "fs/file_system.h"
#include "shell/deep_health_text.h"
#include "shell/drive_list.h"
#include "shell/error_words.h"
#include "shell/file_system_text.h"
#include "shell/save_destination.h"
#include "shell/scan_readout_text.h"
#include "shell/window_texts.h"

namespace rozodo::shell {

namespace {

// The engine's loops reach an event point twice per sector; letting events through about
// every 10 ms keeps a scan near full speed while a click still lands within a few ticks.
constexpr std::chrono::milliseconds kEventInterval(10);

constexpr char kOpenImageTitle[] = "打开磁盘映像";

std::string CurrentDirectory() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) return {};
  const std::u8string text = here.u8string();
  return {text.begin(), text.end()};
}

}  // namespace

WindowController::WindowController(core::ScanState& state, disk::TableDevice& device,
                                   WindowView& view)
    : state_(state),
      device_(device),
      view_(view),
      context_{state, device, view, carve::EventPump(kEventInterval)} {
  context_.confirmDestination = [this](const std::string& directory) {
    return ConfirmSaveDestination(directory);
  };
  context_.deep->entryListed = [this](std::int32_t index, const carve::DeepSummary& entry) {
    view_.ResultsMarkDeep(index, DeepHealthText(entry));
  };
  context_.scanEnding = [this] { OnScanEnding(); };
}

void WindowController::Start() {
  FillDriveBox();
  // Creating the window takes the drive box's first drive into the scan record, and the
  // progress display shows its state from the first paint on.
  disk::SelectDrive(state_, device_, *this);
  ShowSelectedDriveStatus();
  carve::ShowProgress(context_);
}

void WindowController::FillDriveBox() {
  const auto& volumes = device_.table().volumes();
  std::vector<std::string> texts;
  letters_.clear();
  for (const disk::DriveEntry& volume : volumes) {
    texts.push_back(DriveItemText(volume));
    letters_.push_back(volume.letter);
  }
  view_.DriveBoxSetItems(texts, InitialVolumeIndex(volumes, CurrentDirectory()));
}

void WindowController::ShowSelectedDriveStatus() {
  const std::string letter = SelectedDriveLetter();
  const disk::DriveEntry* volume = letter.empty() ? nullptr : device_.table().FindVolume(letter[0]);
  view_.SetStatusText(volume ? DriveStatusText(*volume) : "没有可扫描的卷");
}

void WindowController::ShowScanReadout() {
  if (context_.closing || context_.meter.phase() == carve::ScanReadout::Phase::kIdle) return;
  const carve::ScanReadout readout =
      context_.meter.Readout(carve::ResultCount(view_) - setAside_, carve::ScanMeter::Clock::now());
  view_.SetStatusText(fileSystemNote_.empty() ? ScanStatusText(readout)
                                              : ScanStatusText(readout) + "　" + fileSystemNote_);
}

bool WindowController::ConfirmSaveDestination(const std::string& directory) {
  const disk::DriveEntry* volume =
      state_.DriveLetter.empty() ? nullptr : device_.table().FindVolume(state_.DriveLetter[0]);
  if (volume == nullptr) return true;
  std::vector<std::string> names;
  for (std::int32_t k = 0; k < carve::ResultCount(view_); ++k) {
    if (carve::IsResultChecked(view_, k)) names.push_back(carve::ResultName(view_, k));
  }
  if (!SavingEndangersVolume(directory, *volume, names)) return true;
  return view_.ShowMessage(SaveOntoScannedVolumeQuestion(directory, volume->letter), "保存位置",
                           carve::kMessageQuestionYesNo) == carve::kAnswerYes;
}

void WindowController::ShowSaveOutcome(const carve::SaveReport& report) {
  if (report.declined) {
    view_.SetStatusText("没有保存：所选目录位于正在扫描的卷上");
    return;
  }
  int saved = 0;
  for (const carve::SavedFile& file : report.files) saved += file.saved() ? 1 : 0;
  if (saved == 0) return;
  savedFolder_ = report.destination;
  view_.SetStatusText(SavedFilesText(saved, report.destination));
  view_.ShowOpenFolderButton(true);
}

std::string WindowController::SelectedDriveLetter() {
  const int index = view_.DriveBoxCurrent();
  if (index < 0 || index >= static_cast<int>(letters_.size())) return {};
  return std::string(1, letters_[static_cast<std::size_t>(index)]);
}

bool WindowController::AttachImage(const std::string& path, std::string* error) {
  disk::DiskError why;
  const std::optional<char> letter = device_.AttachImage(path, why);
  if (!letter) {
    if (error) *error = DiskErrorText(why);
    return false;
  }
  const disk::DriveEntry* volume = device_.table().FindVolume(*letter);
  view_.DriveBoxAppendItem(volume ? DriveItemText(*volume) : std::string(1, *letter) + ":");
  letters_.push_back(*letter);
  // While a scan runs its drive stays fixed; the image waits in the list until it ends.
  if (!view_.DriveBoxEnabled()) return true;
  view_.DriveBoxSelect(static_cast<int>(letters_.size()) - 1);
  OnDriveChanged();
  return true;
}

void WindowController::AttachImages(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::string error;
    if (!AttachImage(path, &error)) {
      view_.ShowMessage("无法打开磁盘映像：" + error, kOpenImageTitle, carve::kMessageWarning);
    }
  }
}

// --- event handlers ---------------------------------------------------------------------

template <typename Handler>
void WindowController::RunHandler(Handler&& handler) {
  if (context_.closing) return;  // the window is going: nothing new starts
  ++handlerDepth_;
  handler();
  --handlerDepth_;
  // Every loop has returned; the close can go through now (later, so that the handler that
  // called this one has left the window's code too).
  if (handlerDepth_ == 0 && closeRequested_) view_.CloseLater();
}

void WindowController::OnDriveChanged() {
  RunHandler([this] {
    disk::SelectDrive(state_, device_, *this);
    // The last scan's readout was about the drive before.
    context_.meter = {};
    ShowSelectedDriveStatus();
  });
}

void WindowController::OnScan() {
  RunHandler([this] {
    fileSystemNote_.clear();
    setAside_ = 0;
    carve::ScanVolume(context_);
    ShowScanReadout();  // a stop says so at once; an end, when the scan has returned
  });
}

void WindowController::OnSave() {
  RunHandler([this] {
    const carve::SaveReport report = carve::SaveCheckedArchivesReported(context_);
    if (!context_.closing) ShowSaveOutcome(report);
  });
}

void WindowController::OnResultChosen() {
  RunHandler([this] { carve::PreviewArchive(context_); });
}

void WindowController::OnTimerTick() {
  RunHandler([this] {
    carve::ShowProgress(context_);
    if (context_.deep->progress) {
      view_.SetStatusText(kDeepPassStatusText);
    } else if (context_.meter.phase() == carve::ScanReadout::Phase::kRunning) {
      ShowScanReadout();
    }
  });
}

void WindowController::OnSetAllChecked(bool checked) {
  RunHandler([this, checked] { carve::SetAllChecked(view_, checked); });
}

void WindowController::ConfirmExit() {
  RunHandler([this] {
    view_.Beep();
    if (view_.ShowMessage("确认退出程序？", "确认退出", carve::kMessageQuestionYesNo) !=
        carve::kAnswerYes)
      return;
    view_.Wait(500);
    // Whatever loop runs under this handler ends at its next event point and touches no
    // control again; then the window goes and the program ends.
    carve::AbandonForClose(context_);
    closeRequested_ = true;
    view_.SetTimerInterval(0);
    view_.HideWindow();
    view_.EndProgram();
  });
}

void WindowController::OnOpenImage() {
  RunHandler([this] {
    const std::optional<std::string> path = view_.ChooseImageFile();
    if (path) AttachImages({*path});
  });
}

void WindowController::OnAbout() {
  RunHandler([this] { view_.ShowAbout("关于 Rozodo", AboutText()); });
}

void WindowController::OnOpenSavedFolder() {
  RunHandler([this] {
    if (!savedFolder_.empty()) view_.OpenFolder(savedFolder_);
  });
}

void WindowController::OnImagesDropped(const std::vector<std::string>& paths) {
  RunHandler([this, &paths] { AttachImages(paths); });
}

void WindowController::OnFileSystemNamesToggled(bool checked) {
  // Like the deep item: taken by the scans from now on.
  if (!context_.closing) fileSystemNames_ = checked;
}

void WindowController::OnFreeSpaceOnlyToggled(bool checked) {
  if (!context_.closing) freeSpaceOnly_ = checked;
}

void WindowController::OnScanEnding() {
  // The message box that follows stands over the scan's final figures, not the last tick's.
  fileSystemNote_.clear();
  setAside_ = 0;
  ShowScanReadout();
  if (fileSystemNames_ || freeSpaceOnly_) MarkEntryFiles();
}

void WindowController::MarkEntryFiles() {
  // Read here, on the window's thread, once the scan is done: the file system's records are a
  // small part of a volume, and libtsk's walk is bounded (fs/file_system.h).
  view_.SetStatusText(kReadingFileSystemText);
  const fs::FsReading reading =
      fs::ReadFileSystem(device_, state_.DriveLetter, state_.TotalSectors);
  if (!reading.map) {
    fileSystemNote_ = FileSystemProblemText(reading);
    ShowScanReadout();
    return;
  }
  const std::int32_t count = carve::ResultCount(view_);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int64_t start = carve::ResultStartSector(view_, i);
    if (const fs::FsFile* file = reading.map->FileAt(start)) {
      view_.ResultsMarkFile(i, FileOfEntryText(*file));
    }
    if (freeSpaceOnly_ && reading.map->AllocatedAt(start)) {
      view_.ResultsSetAside(i);
      ++setAside_;
    }
  }
  ShowScanReadout();
}

void WindowController::OnDeepRecoveryToggled(bool checked) {
  // Not a handler: it starts no loop, and a scan that runs takes the choice when its plain
  // pass ends.
  if (!context_.closing) context_.deep->recovery = checked;
}

bool WindowController::OnCloseRequested() {
  view_.SetTimerInterval(0);
  if (handlerDepth_ > 0) {
    // A loop runs inside a handler: let it end first. Stop the scan, tell every loop to
    // return at its next event point, and close when the outermost handler has returned.
    closeRequested_ = true;
    carve::AbandonForClose(context_);
    return false;
  }
  context_.closing = true;
  return true;
}

}  // namespace rozodo::shell
