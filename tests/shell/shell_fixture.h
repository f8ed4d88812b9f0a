#pragma once
// What the window tests share: a Qt application on the offscreen platform, services whose
// dialogs the test answers, a scratch directory, and disk images with stored ZIP archives.
#include <gtest/gtest.h>
#include <iconv.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QTreeWidget>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "carve/window_port.h"
#include "core/byte_buffer.h"
#include "shell/qt/main_window.h"
#include "shell/qt/session.h"
#include "shell/qt/shell_services.h"
#include "support/temp_dir.h"

namespace rozodo::testing {

inline void EnsureQtApplication() {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_NE(shell::SetUpProgram(), nullptr);
}

// Every dialog answered from a script, every wait and beep recorded, nothing blocks.
class FakeServices : public shell::ShellServices {
 public:
  struct Message {
    QString text;
    QString title;
    int style = 0;
  };

  int ShowMessage(QWidget*, const QString& text, const QString& title, int style) override {
    messages.push_back({text, title, style});
    if (!answers.empty()) {
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return style == carve::kMessageQuestionYesNo ? carve::kAnswerNo : carve::kAnswerOk;
  }
  std::optional<QString> ChooseDirectory(QWidget*, const QString& prompt, const QString&) override {
    directoryPrompts.push_back(prompt);
    if (directories.empty()) return std::nullopt;
    const QString chosen = directories.front();
    directories.pop_front();
    return chosen;
  }
  std::optional<QString> ChooseImageFile(QWidget*) override { return imageFile; }
  void ShowAbout(QWidget*, const QString&, const QString&) override {}
  void OpenFolder(QWidget*, const QString& directory) override {
    openedFolders.push_back(directory);
  }
  void Beep() override { ++beeps; }
  void Wait(int milliseconds) override { waits.push_back(milliseconds); }
  void EndProgram() override { ++programEnds; }

  int CountMessages(const QString& prefix) const {
    int n = 0;
    for (const Message& m : messages) n += m.text.startsWith(prefix) ? 1 : 0;
    return n;
  }

  std::deque<int> answers;
  std::deque<QString> directories;
  std::optional<QString> imageFile;
  std::vector<Message> messages;
  std::vector<QString> directoryPrompts;
  std::vector<QString> openedFolders;
  std::vector<int> waits;
  int beeps = 0;
  int programEnds = 0;
};

inline void PutLittleEndian(core::ByteBuffer& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

struct ZipMember {
  std::string name;   // the bytes stored as the name
  std::size_t size;   // stored data bytes
  bool utf8 = false;  // general purpose flag bit 11
};

// A ZIP archive with stored members: local headers with their data, then a central directory
// and its end record. Checksums are left 0: carving reads none of them.
inline core::ByteBuffer StoredZip(const std::vector<ZipMember>& members) {
  core::ByteBuffer out;
  std::vector<std::uint32_t> offsets;
  for (const ZipMember& m : members) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    PutLittleEndian(out, 0x04034B50, 4);
    PutLittleEndian(out, 10, 2);                   // version needed
    PutLittleEndian(out, m.utf8 ? 0x0800 : 0, 2);  // flags
    PutLittleEndian(out, 0, 2);                    // stored
    PutLittleEndian(out, 0, 4);                    // time, date
    PutLittleEndian(out, 0, 4);                    // CRC-32
    PutLittleEndian(out, static_cast<std::uint32_t>(m.size), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(m.size), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(m.name.size()), 2);
    PutLittleEndian(out, 0, 2);
    out.insert(out.end(), m.name.begin(), m.name.end());
    out.insert(out.end(), m.size, static_cast<std::uint8_t>('x'));
  }
  const auto directoryStart = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ZipMember& m = members[i];
    PutLittleEndian(out, 0x02014B50, 4);
    PutLittleEndian(out, 20, 2);
    PutLittleEndian(out, 10, 2);
    PutLittleEndian(out, m.utf8 ? 0x0800 : 0, 2);
    PutLittleEndian(out, 0, 2);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(m.size), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(m.size), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(m.name.size()), 2);
    PutLittleEndian(out, 0, 2);  // extra
    PutLittleEndian(out, 0, 2);  // comment
    PutLittleEndian(out, 0, 2);  // disk
    PutLittleEndian(out, 0, 2);  // internal attributes
    PutLittleEndian(out, 0, 4);  // external attributes
    PutLittleEndian(out, offsets[i], 4);
    out.insert(out.end(), m.name.begin(), m.name.end());
  }
  const auto directorySize = static_cast<std::uint32_t>(out.size()) - directoryStart;
  PutLittleEndian(out, 0x06054B50, 4);
  PutLittleEndian(out, 0, 4);
  PutLittleEndian(out, static_cast<std::uint32_t>(members.size()), 2);
  PutLittleEndian(out, static_cast<std::uint32_t>(members.size()), 2);
  PutLittleEndian(out, directorySize, 4);
  PutLittleEndian(out, directoryStart, 4);
  PutLittleEndian(out, 0, 2);
  return out;
}

struct PlacedArchive {
  std::int64_t sector;
  core::ByteBuffer bytes;
};

// An image file of `sectors` zero sectors with the archives written at their sectors.
inline std::string WriteImage(const std::filesystem::path& file, std::int64_t sectors,
                              const std::vector<PlacedArchive>& archives) {
  core::ByteBuffer image(static_cast<std::size_t>(sectors) * 512, 0);
  for (const PlacedArchive& a : archives) {
    std::copy(a.bytes.begin(), a.bytes.end(), image.begin() + a.sector * 512);
  }
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  return file.string();
}

inline core::ByteBuffer ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return core::ByteBuffer(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of a UTF-8 text in code page 936.
inline std::string ToCodePage936(std::string_view utf8) {
  iconv_t converter = iconv_open("CP936", "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
  std::string out(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  EXPECT_NE(iconv(converter, &in, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
  iconv_close(converter);
  out.resize(out.size() - outLeft);
  return out;
}

// Runs `handler` at the first event point of whatever loop runs next (a posted event only
// runs when a loop lets events through).
template <typename Handler>
void AtNextEventPoint(Handler handler) {
  QTimer::singleShot(0, std::move(handler));
}

template <typename T>
T* Control(QWidget& window, const char* name) {
  T* control = window.findChild<T*>(QString::fromUtf8(name));
  EXPECT_NE(control, nullptr) << name;
  return control;
}

inline QAction* MenuEntry(QWidget& window, const char* menuName, const char* text) {
  QMenu* menu = window.findChild<QMenu*>(QString::fromUtf8(menuName));
  if (menu == nullptr) return nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text() == QString::fromUtf8(text)) return action;
  }
  return nullptr;
}

}  // namespace rozodo::testing
