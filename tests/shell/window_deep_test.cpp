// The window's deep recovery: the tools menu's checkable item, off by default; checked, a
// scan appends the deep pass's entries after the plain ones, each marked with its health.
#include <QStatusBar>

#include "carve/deep_fixture.h"
#include "shell_fixture.h"

namespace rozodo::testing {
namespace {

constexpr char kDeepItem[] = "深度恢复（修复损坏的压缩包，重组碎片）";

class WindowDeep : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    drill = MakeDrillImage(dir);
    imagePath = (dir.path() / "disk.img").string();
    std::ofstream(imagePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(drill.image.data()),
               static_cast<std::streamsize>(drill.image.size()));
    window = std::make_unique<shell::MainWindow>(state, device, services);
    QString error;
    ASSERT_TRUE(window->AttachImage(QString::fromStdString(imagePath), &error))
        << error.toStdString();
    window->show();
  }

  // Scans once; returns each item's text and tooltip.
  std::vector<std::pair<QString, QString>> Scan() {
    Control<QPushButton>(*window, "按钮1")->click();
    auto* results = Control<QTreeWidget>(*window, "树型框1");
    std::vector<std::pair<QString, QString>> items;
    for (int i = 0; i < results->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = results->topLevelItem(i);
      items.emplace_back(item->text(0), item->toolTip(0));
    }
    return items;
  }

  TempDir dir;
  DrillImage drill;
  std::string imagePath;
  core::ScanState state;
  disk::TableDevice device{disk::DriveTable{}};
  FakeServices services;
  std::unique_ptr<shell::MainWindow> window;
};

TEST_F(WindowDeep, CheckedItemAppendsMarkedEntriesAfterThePlainOnes) {
  QAction* deep = MenuEntry(*window, "ToolsMenu", kDeepItem);
  ASSERT_NE(deep, nullptr);
  EXPECT_TRUE(deep->isCheckable());
  EXPECT_FALSE(deep->isChecked());

  const auto plain = Scan();
  ASSERT_FALSE(plain.empty());
  for (const auto& [text, tip] : plain) EXPECT_TRUE(tip.isEmpty()) << text.toStdString();
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages.back().text, "扫描完成");

  deep->trigger();
  ASSERT_TRUE(deep->isChecked());
  std::vector<QString> statusTexts;
  QTimer ticker;  // progress timer ticks as often as the scan lets events through
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    window->controller().OnTimerTick();
    statusTexts.push_back(Control<QStatusBar>(*window, "状态条1")->currentMessage());
  });
  ticker.start(0);
  const auto both = Scan();
  ticker.stop();
  ASSERT_GT(both.size(), plain.size());
  for (std::size_t i = 0; i < both.size(); ++i) {
    const auto& [text, tip] = both[i];
    // Numbered on from the plain entries, in the same name form; the marker leaves it alone.
    EXPECT_TRUE(text.startsWith(QString::number(10000000 + static_cast<int>(i)) + "-("))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(").ZIP")) << text.toStdString();
    if (i < plain.size()) {
      EXPECT_EQ(text, plain[i].first);
      EXPECT_TRUE(tip.isEmpty());
    } else {
      EXPECT_TRUE(tip.contains(QString::fromUtf8("已校验"))) << tip.toStdString();
      EXPECT_TRUE(tip.contains(QString::fromUtf8("碎片"))) << tip.toStdString();
    }
  }
  EXPECT_TRUE(services.messages.back().text.starts_with("扫描完成\n深度恢复添加了"))
      << services.messages.back().text;
  bool sawDeepPass = false;
  for (const QString& text : statusTexts)
    sawDeepPass |= text.contains(QString::fromUtf8("正在深度恢复"));
  EXPECT_TRUE(sawDeepPass);

  // Choosing a deep entry previews the members its saved file holds.
  auto* results = Control<QTreeWidget>(*window, "树型框1");
  results->setCurrentItem(results->topLevelItem(static_cast<int>(plain.size())));
  EXPECT_GT(Control<QTreeWidget>(*window, "树型框2")->topLevelItemCount(), 0);
}

}  // namespace
}  // namespace rozodo::testing
