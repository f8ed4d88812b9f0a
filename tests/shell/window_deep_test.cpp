// How the Qt window draws the deep recovery: the tools menu's checkable item, off by default,
// and a deep-pass entry set apart in the results tree (italics, an icon) with its health in
// the item's tip, its text left the name it is saved under. What a scan with the item checked
// lists, and the health it tells, is tested once for every toolkit in
// window_controller_test.cpp.
#include "carve/deep_session.h"
#include "shell/deep_health_text.h"
#include "shell_fixture.h"

namespace rozodo::testing {
namespace {

TEST(WindowDeep, CheckableItemAndADeepEntryWithItsHealthInItsTip) {
  EnsureQtApplication();
  core::ScanState state;
  disk::TableDevice device{disk::DriveTable{}};
  FakeServices services;
  shell::MainWindow window(state, device, services);

  QAction* deep = MenuEntry(window, "ToolsMenu", shell::kDeepRecoveryMenuText);
  ASSERT_NE(deep, nullptr);
  EXPECT_TRUE(deep->isCheckable());
  EXPECT_FALSE(deep->isChecked());
  EXPECT_FALSE(window.context().deep->recovery);
  deep->trigger();
  EXPECT_TRUE(deep->isChecked());
  EXPECT_TRUE(window.context().deep->recovery);

  window.ResultsAppend("10000000-(4KB).ZIP");
  window.ResultsAppend("10000001-(8KB).ZIP");
  window.ResultsMarkDeep(1, "深度恢复的压缩包\n成员 1 个：已校验 1");
  auto* results = Control<QTreeWidget>(window, "树型框1");
  ASSERT_EQ(results->topLevelItemCount(), 2);
  const QTreeWidgetItem* plain = results->topLevelItem(0);
  const QTreeWidgetItem* marked = results->topLevelItem(1);
  EXPECT_EQ(marked->text(0), QString::fromUtf8("10000001-(8KB).ZIP"));
  EXPECT_EQ(marked->toolTip(0), QString::fromUtf8("深度恢复的压缩包\n成员 1 个：已校验 1"));
  EXPECT_TRUE(marked->font(0).italic());
  EXPECT_FALSE(marked->icon(0).isNull());
  EXPECT_TRUE(plain->toolTip(0).isEmpty());
  EXPECT_FALSE(plain->font(0).italic());
  EXPECT_TRUE(plain->icon(0).isNull());
  EXPECT_EQ(window.ResultsText(1), "10000001-(8KB).ZIP") << "the name it is saved under";
}

}  // namespace
}  // namespace rozodo::testing
