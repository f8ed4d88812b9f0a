#include "shell/window_layout.h"

#include "shell/deep_health_text.h"
#include "shell/file_system_text.h"
#include "shell/help_text.h"
#include "shell/window_controller.h"

namespace rozodo::shell::layout {

std::span<const Control> Controls() {
  using enum ControlKind;
  constexpr Font kSong14{Face::kSong, 14};
  static const Control kControls[] = {
      {"驱动器框1", kDropDownList, 5, 8, 139, 22, true, "", kSong14},
      {"按钮1", kPushButton, 156, 8, 56, 24, true, "扫描", {}},
      {"按钮3", kPushButton, 214, 8, 56, 24, true, "保存", {}},
      {"进度条1", kProgressBar, 288, 8, 288, 22, true, "", {}},
      {"透明标签1", kLabel, 586, 8, 43, 22, true, "", kSong14},
      {"树型框1", kTree, 5, 40, 227, 390, true, "", kSong14},
      {"树型框2", kTree, 248, 43, 376, 182, true, "", {Face::kSong, 16}},
      // As the native window draws it. Where 宋体 is missing its stand-ins set taller lines:
      // the Qt window sets the help text in its own face at 11 pixels, so that all eleven
      // lines fit the label's height.
      {kHelpLabel, kLabel, 248, 232, 376, 168, true, HelpText(), {Face::kSong, 12}},
      // The sector store: the start and length of every entry, two lines each; never shown.
      {"代码编辑框1", kTextStore, 567, 115, 56, 272, false, "", {}},
      // Below the client area's bottom edge: out of sight at the window's size, as the window
      // data places it; the user reaches it only through its directory dialog.
      {kDestinationBox, kLineEdit, 288, 472, 72, 24, true, "", {}},
  };
  return kControls;
}

const Control* FindControl(std::string_view name) {
  for (const Control& control : Controls()) {
    if (control.name == name) return &control;
  }
  return nullptr;
}

std::span<const Menu> Menus() {
  using enum MenuAction;
  static constexpr MenuEntry kRecover[] = {
      {"全选", kCheckAll, 'A'}, {"反选", kUncheckAll, 'U'}, {"", kNone},
      {"保存文件", kSaveFiles}, {"退出", kExit, 'Q'},
  };
  static constexpr MenuEntry kTools[] = {
      {"打开磁盘映像…", kOpenImage},
      {kDeepRecoveryMenuText, kDeepRecovery, 0, /*checkable=*/true},
      {kFileSystemMenuText, kFileSystemNames, 0, /*checkable=*/true},
      {kFreeSpaceOnlyMenuText, kFreeSpaceOnly, 0, /*checkable=*/true},
  };
  static constexpr MenuEntry kAboutEntries[] = {
      {"关于 Rozodo…", kAbout},
  };
  static constexpr Menu kMenus[] = {
      {"恢复", "RecoverMenu", kRecover},
      {"工具", "ToolsMenu", kTools},
      {"关于", "AboutMenu", kAboutEntries},
  };
  return kMenus;
}

void RunMenuAction(WindowController& controller, MenuAction action, bool checked) {
  switch (action) {
    case MenuAction::kNone:
      break;
    case MenuAction::kCheckAll:
      controller.OnSetAllChecked(true);
      break;
    case MenuAction::kUncheckAll:
      controller.OnSetAllChecked(false);
      break;
    case MenuAction::kSaveFiles:
      controller.OnSave();
      break;
    case MenuAction::kExit:
      controller.ConfirmExit();
      break;
    case MenuAction::kOpenImage:
      controller.OnOpenImage();
      break;
    case MenuAction::kAbout:
      controller.OnAbout();
      break;
    case MenuAction::kDeepRecovery:
      controller.OnDeepRecoveryToggled(checked);
      break;
    case MenuAction::kFileSystemNames:
      controller.OnFileSystemNamesToggled(checked);
      break;
    case MenuAction::kFreeSpaceOnly:
      controller.OnFreeSpaceOnlyToggled(checked);
      break;
  }
}

}  // namespace rozodo::shell::layout
