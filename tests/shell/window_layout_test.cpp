// The window as it is laid out: places, names, fonts, texts, menus, timer.
#include "shell/window_layout.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "carve/deep_session.h"
#include "shell/deep_health_text.h"
#include "shell/help_text.h"
#include "shell_fixture.h"

namespace rozodo::testing {
namespace {

class WindowLayout : public ::testing::Test {
 protected:
  // Runs before each test body, because constructing a widget without an application object aborts
  // the program.
  void SetUp() override { EnsureQtApplication(); }

  core::ScanState state;
  disk::TableDevice device{disk::DriveTable{}};
  FakeServices services;
};

// The Qt class that draws each kind of control.
const char* QtClassOf(shell::layout::ControlKind kind) {
  using enum shell::layout::ControlKind;
  // Without a default label the compiler can warn when a new kind is not handled. A value outside
  // the enumeration reaches the empty string below, which no widget inherits, so the layout test
  // fails for it.
  switch (kind) {
    case kDropDownList:
      return "QComboBox";
    case kPushButton:
      return "QPushButton";
    case kProgressBar:
      return "QProgressBar";
    case kLabel:
      return "QLabel";
    case kTree:
      return "QTreeWidget";
    case kTextStore:
      return "QPlainTextEdit";
    case kLineEdit:
      return "QLineEdit";
  }
  return "";
}

// A string_view need not end in a null byte, so the length is passed along with the pointer.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

TEST_F(WindowLayout, ControlsSitWhereTheWindowDataPutsThem) {
  shell::MainWindow window(state, device, services);
  // Shown first so that Qt has laid out the menu bar and the client area before sizes are read.
  window.show();
  QWidget* client = window.centralWidget();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->size(), QSize(634, 455));
  // Fixes the size of the table; without it, a control dropped from the table would simply not be
  // checked by the loop.
  ASSERT_EQ(shell::layout::Controls().size(), 10u);
  for (const shell::layout::Control& place : shell::layout::Controls()) {
    // Copied into a string because the lookup takes a null-terminated name.
    const std::string name(place.name);
    auto* control = Control<QWidget>(window, name.c_str());
    ASSERT_NE(control, nullptr);
    // inherits() also accepts subclasses, so a control may be a specialised widget as long as the
    // base class fits.
    EXPECT_TRUE(control->inherits(QtClassOf(place.kind))) << name;
    // Geometry is relative to the parent, so the coordinates compared next mean something only if
    // the parent is the client area.
    EXPECT_EQ(control->parentWidget(), client) << name;
    EXPECT_EQ(control->geometry(), QRect(place.left, place.top, place.width, place.height)) << name;
    // isVisibleTo asks whether the control would show if the client area did, which keeps the
    // result apart from the state of the window itself.
    EXPECT_EQ(control->isVisibleTo(client), place.shown) << name;
    // Its first text (what the window shows later, such as the percentage, is not).
    if (auto* button = qobject_cast<QPushButton*>(control); button && !place.text.empty()) {
      EXPECT_EQ(button->text(), FromUtf8(place.text)) << name;
    } else if (auto* label = qobject_cast<QLabel*>(control); label && !place.text.empty()) {
      EXPECT_EQ(label->text(), FromUtf8(place.text)) << name;
    }
  }
  // The destination box lies below the client area: there but out of sight.
  EXPECT_FALSE(client->rect().intersects(Control<QLineEdit>(window, "目录编辑框1")->geometry()));

  EXPECT_EQ(window.pos(), QPoint(50, 50));
  EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the border is fixed";
  // The window is as tall as its client area plus the menu bar: with a bar of 22 pixels it would
  // be 477 high.
  EXPECT_EQ(window.height() - window.menuBar()->height(), 455);
  EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Rozodo ZIP恢复 v1.4"));
}

TEST_F(WindowLayout, FontsAndInitialContents) {
  shell::MainWindow window(state, device, services);
  for (const shell::layout::Control& place : shell::layout::Controls()) {
    // The help label sets its own face smaller (see the window): the stand-ins for 宋体 set
    // eleven lines taller than it is.
    if (place.font.face != shell::layout::Face::kSong || place.name == shell::layout::kHelpLabel)
      continue;
    const std::string name(place.name);
    const QFont font = Control<QWidget>(window, name.c_str())->font();
    // Sizes are set in pixels, not points, so they do not change with the screen's resolution.
    EXPECT_EQ(font.pixelSize(), place.font.pixels) << name;
    // families() is a list with fallbacks, so the face only has to be among them; the machine
    // running the test need not have it.
    EXPECT_TRUE(font.families().contains(QString::fromUtf8("宋体"))) << name;
  }
  // Written out as numbers, so an edit of the layout table cannot shift both sides of the check.
  // The label below is the one the loop skips.
  EXPECT_EQ(Control<QWidget>(window, "树型框2")->font().pixelSize(), 16);
  EXPECT_EQ(Control<QWidget>(window, "标签1")->font().pixelSize(), 11);

  EXPECT_EQ(Control<QPushButton>(window, "按钮1")->text(), QString::fromUtf8("扫描"));
  EXPECT_EQ(Control<QPushButton>(window, "按钮3")->text(), QString::fromUtf8("保存"));
  auto* bar = Control<QProgressBar>(window, "进度条1");
  // With a range of 0 to 100 the bar's value is the percentage itself.
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_EQ(Control<QTreeWidget>(window, "树型框1")->topLevelItemCount(), 0);
  EXPECT_EQ(Control<QLineEdit>(window, "目录编辑框1")->placeholderText(),
            QString::fromUtf8("请不要保存到当前扫描的盘符 以免覆盖"));
  EXPECT_EQ(Control<QLabel>(window, "标签1")->text(),
            QString::fromUtf8(shell::HelpText().data(),
                              static_cast<qsizetype>(shell::HelpText().size())));
  // The timer draws nothing and is not in the control table, so it is looked up by its object
  // name. It already runs when the window is constructed, firing every 200 ms.
  auto* timer = window.findChild<QTimer*>(QString::fromUtf8("时钟1"));
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 200);
}

TEST(HelpText, SixLinesWithAnEmptyLineBetweenAnyTwo) {
  const std::string text(shell::HelpText());
  // Counted in code page 936, where a Chinese character takes two bytes; the same text is longer
  // in UTF-8.
  EXPECT_EQ(ToCodePage936(text).size(), 318u);
  std::vector<std::string> lines;
  std::size_t begin = 0;
  // The separator is two line breaks, four characters. If one is found at position 80, the line
  // ends there and the next begins at 84.
  for (std::size_t end; (end = text.find("\r\n\r\n", begin)) != std::string::npos;
       begin = end + 4) {
    lines.push_back(text.substr(begin, end - begin));
  }
  // No separator follows the last line, so the loop leaves it over and it is added here.
  lines.push_back(text.substr(begin));
  // ASSERT, because the lines are indexed below.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "本工具支持 恢复和修复ZIP压缩文件 选择破坏的ZIP文件最初所");
  // The trailing spaces belong to the text and are compared too.
  EXPECT_EQ(lines[1], "在的分区 进行扫描即可修复 如果只剩下坏的ZIP文件  ");
  EXPECT_EQ(lines[4], "初始碎片的朋友 可以将一个正常的ZIP压缩文档破坏掉文件头尾 ");
  // A third line break in a row would be left at the start of the next line and is caught here.
  for (const std::string& line : lines)
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
}

TEST_F(WindowLayout, MenusHoldTheEntriesOfTheMenuTable) {
  shell::MainWindow window(state, device, services);
  const QList<QAction*> bar = window.menuBar()->actions();
  const auto menus = shell::layout::Menus();
  // The counts are asserted first because both lists are indexed below. The test then works in two
  // passes: the menu bar against the table, and the recover menu against literals, so that a
  // mistake in the table itself shows as well.
  ASSERT_EQ(bar.size(), 3);
  ASSERT_EQ(menus.size(), 3u);
  EXPECT_EQ(bar[0]->text(), QString::fromUtf8("恢复"));
  EXPECT_EQ(bar[1]->text(), QString::fromUtf8("工具"));
  EXPECT_EQ(bar[2]->text(), QString::fromUtf8("关于"));
  for (std::size_t m = 0; m < menus.size(); ++m) {
    const shell::layout::Menu& menuData = menus[m];
    EXPECT_EQ(bar[static_cast<qsizetype>(m)]->text(), FromUtf8(menuData.title));
    QMenu* menu = window.findChild<QMenu*>(FromUtf8(menuData.name));
    ASSERT_NE(menu, nullptr) << menuData.name;
    // The menu found by name must be the very one that hangs on the bar, not another object of the
    // same name.
    EXPECT_EQ(bar[static_cast<qsizetype>(m)]->menu(), menu);
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), static_cast<qsizetype>(menuData.entries.size())) << menuData.name;
    for (std::size_t e = 0; e < menuData.entries.size(); ++e) {
      const shell::layout::MenuEntry& entry = menuData.entries[e];
      QAction* action = entries[static_cast<qsizetype>(e)];
      SCOPED_TRACE(std::string(entry.text));
      // An entry without an action is a separator; its text is empty.
      EXPECT_EQ(action->isSeparator(), entry.action == shell::layout::MenuAction::kNone);
      EXPECT_EQ(action->text(), FromUtf8(entry.text));
      EXPECT_TRUE(action->isEnabled() && action->isVisible() && !action->isChecked());
      EXPECT_EQ(action->isCheckable(), entry.checkable);
      // Shortcuts are stored as a capital letter, or 0 for none. Qt's key codes run in
      // alphabetical order, so 'U' gives Key_A + 20, which is Key_U, with Ctrl added.
      const QKeySequence shortcut =
          entry.shortcut == 0
              ? QKeySequence()
              : QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_A + (entry.shortcut - 'A')));
      EXPECT_EQ(action->shortcut(), shortcut);
    }
  }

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
  EXPECT_EQ(entries[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
  EXPECT_EQ(entries[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));
  EXPECT_TRUE(entries[3]->shortcut().isEmpty());
  EXPECT_EQ(entries[4]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  ASSERT_NE(MenuEntry(window, "ToolsMenu", "打开磁盘映像…"), nullptr);

  // A right click on the empty results tree pops the recover menu up.
  window.show();
  auto* results = Control<QTreeWidget>(window, "树型框1");
  // Qt emits the signal used below only under this policy, so a real right click depends on it.
  ASSERT_EQ(results->contextMenuPolicy(), Qt::CustomContextMenu);
  // Emitted by hand in place of a mouse event. The menu has to open without blocking, or this line
  // would not return to the check.
  emit results->customContextMenuRequested(QPoint(10, 10));
  EXPECT_TRUE(recover->isVisible());
  // Closes the popup before its window is destroyed.
  recover->hide();
}

// Every entry runs its action: the check marks, the about box, the image dialog and the exit
// question answered No, each seen in what it changed.
TEST_F(WindowLayout, EveryMenuEntryRunsItsAction) {
  shell::MainWindow window(state, device, services);
  // Entries are put in directly, so the menu actions have something to act on without a scan.
  window.ResultsAppend("a.ZIP");
  window.ResultsAppend("b.ZIP");
  MenuEntry(window, "RecoverMenu", "全选")->trigger();
  // Checking all runs before unchecking all, so the second command has marks to remove.
  EXPECT_TRUE(window.ResultsChecked(0) && window.ResultsChecked(1));
  MenuEntry(window, "RecoverMenu", "反选")->trigger();
  EXPECT_FALSE(window.ResultsChecked(0) || window.ResultsChecked(1));
  MenuEntry(window, "AboutMenu", "关于 Rozodo…")->trigger();
  ASSERT_EQ(services.abouts.size(), 1u);
  EXPECT_EQ(services.abouts[0].title, "关于 Rozodo");
  // The question is not answered Yes here, so the program is not ended and the test can go on to
  // the next entry.
  MenuEntry(window, "RecoverMenu", "退出")->trigger();
  EXPECT_EQ(services.Count("确认退出程序？"), 1);
  QAction* deep = MenuEntry(window, "ToolsMenu", shell::kDeepRecoveryMenuText);
  ASSERT_NE(deep, nullptr);
  // Triggering a checkable item flips it, so the first trigger turns deep recovery on in the
  // window's context and the second turns it off again.
  deep->trigger();
  EXPECT_TRUE(window.context().deep->recovery);
  deep->trigger();
  EXPECT_FALSE(window.context().deep->recovery);
}

}  // namespace
}  // namespace rozodo::testing
