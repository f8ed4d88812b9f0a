// How the Qt window draws what the file system says of its entries: the tools menu's two
// checkable items, the file an entry starts in in a second column and in its tip (after a deep
// entry's health), and an entry set aside by the free-space listing hidden and unchecked, its
// place kept. What a scan with the items checked marks is tested once for every toolkit in
// window_controller_test.cpp.
#include "shell/file_system_text.h"
#include "shell_fixture.h"

namespace rozodo::testing {
namespace {

TEST(WindowFileSystem, ItemsAndAnEntrysFileBesideItAndSetAside) {
  EnsureQtApplication();
  core::ScanState state;
  disk::TableDevice device{disk::DriveTable{}};
  FakeServices services;
  shell::MainWindow window(state, device, services);

  for (const char* text : {shell::kFileSystemMenuText, shell::kFreeSpaceOnlyMenuText}) {
    QAction* item = MenuEntry(window, "ToolsMenu", text);
    ASSERT_NE(item, nullptr) << text;
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
  }

  window.ResultsAppend("10000000-(4KB).ZIP");
  window.ResultsAppend("10000001-(8KB).ZIP");
  window.ResultsSetAllChecked(true);
  window.ResultsMarkDeep(1, "深度恢复的压缩包");
  window.ResultsMarkFile(1, "原文件：/a.zip（已删除）");
  window.ResultsSetAside(0);
  auto* results = Control<QTreeWidget>(window, "树型框1");
  const QTreeWidgetItem* named = results->topLevelItem(1);
  EXPECT_EQ(named->text(0), QString::fromUtf8("10000001-(8KB).ZIP"));
  EXPECT_EQ(named->text(1), QString::fromUtf8("原文件：/a.zip（已删除）"));
  EXPECT_EQ(named->toolTip(0), QString::fromUtf8("深度恢复的压缩包\n原文件：/a.zip（已删除）"));
  EXPECT_TRUE(results->topLevelItem(0)->isHidden());
  EXPECT_FALSE(window.ResultsChecked(0));
  EXPECT_TRUE(window.ResultsChecked(1));
  EXPECT_EQ(window.ResultsCount(), 2) << "set aside, not removed: indices stay";

  // A new scan's list starts with one column again.
  window.ResultsClear();
  EXPECT_EQ(results->columnCount(), 1);
}

}  // namespace
}  // namespace rozodo::testing
