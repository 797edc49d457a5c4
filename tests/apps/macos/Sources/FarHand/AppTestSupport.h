// Shared by the application's screen tests: the widget tree as the development dump writes it, and
// the words no visible text of this platform may hold.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QWidget>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "FarHand/Development/WidgetTreeDump.h"
#include "PlatformWordScan.h"
#include "QtTestLoop.h"
#include "TestWidgetApplication.h"

namespace farhand::testing {

inline constexpr std::array<const char *, 4> foreignWords = {"Mac", "macOS", "Keychain", "System Settings"};

// Every visible text or tooltip of `widgets` (a widget-tree dump) that holds a word of the original
// platform, as "objectName: text".
inline std::vector<std::string> foreignTexts(const nlohmann::json &widgets) {
  std::vector<std::string> found;
  for (const auto &widget : widgets) {
    if (!widget.value("visible", false)) continue;
    for (const char *field : {"text", "toolTip", "accessibleName"}) {
      const std::string text = widget.value(field, std::string());
      for (const char *word : foreignWords)
        if (text.find(word) != std::string::npos) found.push_back(widget.value("objectName", std::string()) + ": " + text);
    }
  }
  return found;
}

inline void expectNoForeignWords(const QWidget &root) {
  const auto widgets = WidgetTreeDump::describe({&root});
  EXPECT_EQ(foreignTexts(widgets), std::vector<std::string>{});
  test_support::expectNoPlatformWords(root);
}

// The first widget of a dump with that objectName.
inline std::optional<nlohmann::json> findWidget(const nlohmann::json &widgets, const std::string &objectName) {
  for (const auto &widget : widgets)
    if (widget.value("objectName", std::string()) == objectName) return widget;
  return std::nullopt;
}

inline void settle() {
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
}

}  // namespace farhand::testing
