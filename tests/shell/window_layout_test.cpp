// The window as it is laid out: places, names, fonts, texts, menus, timer.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "shell/help_text.h"
#include "shell_fixture.h"

namespace rozodo::testing {
namespace {

class WindowLayout : public ::testing::Test {
 protected:
  void SetUp() override { EnsureQtApplication(); }

  core::ScanState state;
  disk::TableDevice device{disk::DriveTable{}};
  FakeServices services;
};

TEST_F(WindowLayout, ControlsSitWhereTheWindowDataPutsThem) {
  shell::MainWindow window(state, device, services);
  struct Place {
    const char* name;
    const char* kind;
    QRect rect;
    bool shown;
  };
  const Place places[] = {
      {"驱动器框1", "QComboBox", {5, 8, 139, 22}, true},
      {"按钮1", "QPushButton", {156, 8, 56, 24}, true},
      {"按钮3", "QPushButton", {214, 8, 56, 24}, true},
      {"进度条1", "QProgressBar", {288, 8, 288, 22}, true},
      {"透明标签1", "QLabel", {586, 8, 43, 22}, true},
      {"树型框1", "QTreeWidget", {5, 40, 227, 390}, true},
      {"树型框2", "QTreeWidget", {248, 43, 376, 182}, true},
      {"标签1", "QLabel", {248, 232, 376, 168}, true},
      {"代码编辑框1", "QPlainTextEdit", {567, 115, 56, 272}, false},
      {"目录编辑框1", "QLineEdit", {288, 472, 72, 24}, true},
  };
  window.show();
  QWidget* client = window.centralWidget();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->size(), QSize(634, 455));
  for (const Place& place : places) {
    auto* control = Control<QWidget>(window, place.name);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->inherits(place.kind)) << place.name;
    EXPECT_EQ(control->parentWidget(), client) << place.name;
    EXPECT_EQ(control->geometry(), place.rect) << place.name;
    EXPECT_EQ(control->isVisibleTo(client), place.shown) << place.name;
  }
  // The destination box lies below the client area: there but out of sight.
  EXPECT_FALSE(client->rect().intersects(Control<QLineEdit>(window, "目录编辑框1")->geometry()));

  EXPECT_EQ(window.pos(), QPoint(50, 50));
  EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the border is fixed";
  EXPECT_EQ(window.height() - window.menuBar()->height(), 455);
  EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Rozodo ZIP恢复 v1.4"));
}

TEST_F(WindowLayout, FontsAndInitialContents) {
  shell::MainWindow window(state, device, services);
  for (const char* name : {"驱动器框1", "树型框1", "透明标签1"}) {
    EXPECT_EQ(Control<QWidget>(window, name)->font().pixelSize(), 14) << name;
  }
  EXPECT_EQ(Control<QWidget>(window, "树型框2")->font().pixelSize(), 16);
  EXPECT_TRUE(
      Control<QWidget>(window, "树型框1")->font().families().contains(QString::fromUtf8("宋体")));

  EXPECT_EQ(Control<QPushButton>(window, "按钮1")->text(), QString::fromUtf8("扫描"));
  EXPECT_EQ(Control<QPushButton>(window, "按钮3")->text(), QString::fromUtf8("保存"));
  auto* bar = Control<QProgressBar>(window, "进度条1");
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_EQ(Control<QTreeWidget>(window, "树型框1")->topLevelItemCount(), 0);
  EXPECT_EQ(Control<QLineEdit>(window, "目录编辑框1")->placeholderText(),
            QString::fromUtf8("请不要保存到当前扫描的盘符 以免覆盖"));
  EXPECT_EQ(Control<QLabel>(window, "标签1")->text(),
            QString::fromUtf8(shell::HelpText().data(),
                              static_cast<qsizetype>(shell::HelpText().size())));
  auto* timer = window.findChild<QTimer*>(QString::fromUtf8("时钟1"));
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 200);
}

TEST(HelpText, SixLinesWithAnEmptyLineBetweenAnyTwo) {
  const std::string text(shell::HelpText());
  EXPECT_EQ(ToCodePage936(text).size(), 318u);
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find("\r\n\r\n", begin)) != std::string::npos;
       begin = end + 4) {
    lines.push_back(text.substr(begin, end - begin));
  }
  lines.push_back(text.substr(begin));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "本工具支持 恢复和修复ZIP压缩文件 选择破坏的ZIP文件最初所");
  EXPECT_EQ(lines[1], "在的分区 进行扫描即可修复 如果只剩下坏的ZIP文件  ");
  EXPECT_EQ(lines[4], "初始碎片的朋友 可以将一个正常的ZIP压缩文档破坏掉文件头尾 ");
  for (const std::string& line : lines)
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
}

TEST_F(WindowLayout, RecoverMenuComesFirstAndIsAlsoTheResultsContextMenu) {
  shell::MainWindow window(state, device, services);
  const QList<QAction*> bar = window.menuBar()->actions();
  ASSERT_EQ(bar.size(), 3);
  EXPECT_EQ(bar[0]->text(), QString::fromUtf8("恢复"));
  EXPECT_EQ(bar[1]->text(), QString::fromUtf8("工具"));
  EXPECT_EQ(bar[2]->text(), QString::fromUtf8("关于"));

  QMenu* recover = window.findChild<QMenu*>(QStringLiteral("RecoverMenu"));
  ASSERT_NE(recover, nullptr);
  const QList<QAction*> entries = recover->actions();
  ASSERT_EQ(entries.size(), 5);
  const char* texts[] = {"全选", "反选", "", "保存文件", "退出"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(entries[i]->text(), QString::fromUtf8(texts[i]));
    EXPECT_TRUE(entries[i]->isEnabled() && entries[i]->isVisible() && !entries[i]->isChecked());
  }
  EXPECT_TRUE(entries[2]->isSeparator());
  EXPECT_FALSE(entries[0]->shortcut().isEmpty());
  EXPECT_FALSE(entries[1]->shortcut().isEmpty());
  EXPECT_TRUE(entries[3]->shortcut().isEmpty());
  EXPECT_FALSE(entries[4]->shortcut().isEmpty());
  ASSERT_NE(MenuEntry(window, "ToolsMenu", "打开磁盘映像…"), nullptr);

  // A right click on the empty results tree pops the same menu up.
  window.show();
  auto* results = Control<QTreeWidget>(window, "树型框1");
  ASSERT_EQ(results->contextMenuPolicy(), Qt::CustomContextMenu);
  emit results->customContextMenuRequested(QPoint(10, 10));
  EXPECT_TRUE(recover->isVisible());
  recover->hide();
}

}  // namespace
}  // namespace rozodo::testing
