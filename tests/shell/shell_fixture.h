#pragma once
// What the Qt window tests share: a Qt application on the offscreen platform, services whose
// dialogs the test answers (support/fake_services.h), a scratch directory, disk images with
// stored ZIP archives (zip_image_fixture.h), names in code page 936, and finding controls and menu
// entries by name.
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
#include "support/fake_services.h"
#include "support/temp_dir.h"
#include "zip_image_fixture.h"

namespace rozodo::testing {

inline void EnsureQtApplication() {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_NE(shell::SetUpProgram(), nullptr);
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
