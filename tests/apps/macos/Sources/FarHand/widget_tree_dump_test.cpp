// The widget-tree dump: the fields a test aims by, global geometry, hidden widgets marked, and a
// file kept up to date as the tree changes.
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppTestSupport.h"
#include "FarHand/Development/WidgetTreeDump.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;

// The entry of the widget named `objectName` in the tree file at `path`, as last written.
std::optional<nlohmann::json> entryInFile(const QString &path, const std::string &objectName) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const auto document = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
  if (document.is_discarded() || !document.contains("widgets")) return std::nullopt;
  return testing::findWidget(document["widgets"], objectName);
}

TEST(WidgetTreeDump, DescribesEachWidgetWithGlobalGeometry) {
  testing::testWidgetApplication();
  QWidget window;
  window.setObjectName(QStringLiteral("window"));
  window.setWindowTitle(QStringLiteral("Title"));
  auto *layout = new QVBoxLayout(&window);
  auto *label = new QLabel(QStringLiteral("Hello"));
  label->setObjectName(QStringLiteral("label"));
  auto *button = new QPushButton(QStringLiteral("Press"));
  button->setObjectName(QStringLiteral("button"));
  button->setToolTip(QStringLiteral("Tip"));
  button->setAccessibleName(QStringLiteral("Press it"));
  button->setEnabled(false);
  button->setProperty("pictureClears", 2);
  auto *hidden = new QLabel(QStringLiteral("Hidden"));
  hidden->setObjectName(QStringLiteral("hidden"));
  layout->addWidget(label);
  layout->addWidget(button);
  layout->addWidget(hidden);
  hidden->hide();
  window.move(40, 30);
  window.show();
  testing::settle();

  const auto widgets = WidgetTreeDump::describe({&window});
  const auto windowEntry = testing::findWidget(widgets, "window");
  ASSERT_TRUE(windowEntry);
  EXPECT_EQ((*windowEntry)["text"], "Title");
  EXPECT_EQ((*windowEntry)["parent"], -1);
  const auto buttonEntry = testing::findWidget(widgets, "button");
  ASSERT_TRUE(buttonEntry);
  EXPECT_EQ((*buttonEntry)["class"], "QPushButton");
  EXPECT_EQ((*buttonEntry)["text"], "Press");
  EXPECT_EQ((*buttonEntry)["toolTip"], "Tip");
  EXPECT_EQ((*buttonEntry)["accessibleName"], "Press it");
  EXPECT_EQ((*buttonEntry)["enabled"], false);
  EXPECT_EQ((*buttonEntry)["visible"], true);
  EXPECT_EQ((*buttonEntry)["window"], "window");
  EXPECT_EQ((*buttonEntry)["depth"], 1);
  // The widget's own dynamic properties, as text; none, no entry.
  EXPECT_EQ((*buttonEntry)["properties"], nlohmann::json({{"pictureClears", "2"}}));
  EXPECT_FALSE(testing::findWidget(widgets, "label")->contains("properties"));
  const QPoint global = button->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ((*buttonEntry)["x"], global.x());
  EXPECT_EQ((*buttonEntry)["y"], global.y());
  EXPECT_EQ((*buttonEntry)["width"], button->width());
  EXPECT_EQ((*testing::findWidget(widgets, "hidden"))["visible"], false);
  EXPECT_EQ(widgets[(*buttonEntry)["parent"].get<int>()]["objectName"], "window");
}

TEST(WidgetTreeDump, KeepsTheFileUpToDate) {
  testing::testWidgetApplication();
  QTemporaryDir folder;
  const QString path = folder.path() + QStringLiteral("/tree.json");
  QWidget window;
  window.setObjectName(QStringLiteral("dumpWindow"));
  auto *label = new QLabel(QStringLiteral("before"), &window);
  label->setObjectName(QStringLiteral("changing"));
  window.show();
  WidgetTreeDump dump(path, 50);
  const auto textInFile = [&]() -> std::string {
    const auto entry = entryInFile(path, "changing");
    return entry ? (*entry)["text"].get<std::string>() : std::string();
  };
  ASSERT_TRUE(testing::runUntil([&] { return textInFile() == "before"; }, 5s));
  label->setText(QStringLiteral("after"));
  ASSERT_TRUE(testing::runUntil([&] { return textInFile() == "after"; }, 5s));
}

// Each check compares the facts it gathered with those last written: a change of any one of them,
// and of nothing else, reaches the file.
TEST(WidgetTreeDump, AChangeOfAnyOneFactReachesTheFile) {
  testing::testWidgetApplication();
  QTemporaryDir folder;
  const QString path = folder.path() + QStringLiteral("/tree.json");
  QWidget window;
  window.setObjectName(QStringLiteral("factsWindow"));
  window.resize(300, 200);
  auto *label = new QLabel(QStringLiteral("text"), &window);
  label->setObjectName(QStringLiteral("watched"));
  label->setGeometry(10, 10, 80, 20);
  label->setProperty("picture", QStringLiteral("none"));
  window.show();
  WidgetTreeDump dump(path, 3'600'000);
  const auto watchedInFile = [&] { return entryInFile(path, "watched").value_or(nlohmann::json()); };
  const std::vector<std::pair<const char *, std::function<void()>>> changes = {
      {"x", [&] { label->move(30, 10); }},
      {"height", [&] { label->resize(80, 24); }},
      {"toolTip", [&] { label->setToolTip(QStringLiteral("tip")); }},
      {"accessibleName", [&] { label->setAccessibleName(QStringLiteral("name")); }},
      {"enabled", [&] { label->setEnabled(false); }},
      {"properties", [&] { label->setProperty("picture", QStringLiteral("shown")); }},
      {"visible", [&] { label->hide(); }},
  };
  for (const auto &[field, change] : changes) {
    SCOPED_TRACE(field);
    dump.refresh();
    const nlohmann::json before = watchedInFile();
    ASSERT_TRUE(before.is_object());
    change();
    dump.refresh();
    const nlohmann::json after = watchedInFile();
    ASSERT_TRUE(after.is_object());
    EXPECT_NE(after[field], before[field]);
    nlohmann::json rest = after;
    rest[field] = before[field];
    EXPECT_EQ(rest, before);
  }
}

// A control added to a shown screen is written where the layout puts it, even when the check comes
// before the event loop has laid it out (tests aim the pointer at these coordinates). In a scroll
// area the content grows only on a posted layout request: until then the new control is squeezed.
TEST(WidgetTreeDump, WritesAControlJustAddedWhereItsLayoutPutsIt) {
  testing::testWidgetApplication();
  QTemporaryDir folder;
  const QString path = folder.path() + QStringLiteral("/tree.json");
  QScrollArea screen;
  screen.setWidgetResizable(true);
  auto *content = new QWidget;
  auto *layout = new QVBoxLayout(content);
  for (int row = 0; row < 6; ++row) layout->addWidget(new QLabel(QStringLiteral("Row %1").arg(row)));
  screen.setWidget(content);
  screen.resize(300, 120);
  screen.show();
  testing::settle();
  WidgetTreeDump dump(path, 3'600'000);

  auto *column = new QWidget;
  auto *inner = new QVBoxLayout(column);
  auto *button = new QPushButton(QStringLiteral("Added"));
  button->setObjectName(QStringLiteral("added"));
  inner->addWidget(button);
  layout->insertWidget(0, column);
  column->show();
  dump.refresh();

  const auto entry = entryInFile(path, "added");
  ASSERT_TRUE(entry);
  testing::settle();
  const QPoint global = button->mapToGlobal(QPoint(0, 0));
  EXPECT_GT(button->height(), 0);
  EXPECT_EQ((*entry)["x"], global.x());
  EXPECT_EQ((*entry)["y"], global.y());
  EXPECT_EQ((*entry)["width"], button->width());
  EXPECT_EQ((*entry)["height"], button->height());
}

}  // namespace
}  // namespace farhand
