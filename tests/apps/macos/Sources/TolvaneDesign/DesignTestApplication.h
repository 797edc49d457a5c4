// The one QApplication of a design-kit test executable (offscreen platform), made on first use, and
// small helpers to show kit views in a forced appearance.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <chrono>
#include <functional>

#include "TolvaneDesign/Components/TolvaneSymbol.h"
#include "TolvaneDesign/Tokens/TolvaneAppearance.h"

namespace TolvaneDesign::testing {

inline QApplication &designTestApplication() {
  static int argc = 1;
  static char name[] = "design-tests";
  static char *argv[] = {name, nullptr};
  // A kit view asking for a symbol the glyph set lacks ends the test executable.
  static QApplication *app = [] {
    TolvaneSymbol::setUnknownNamesFatal(true);
    return new QApplication(argc, argv);
  }();
  return *app;
}

inline void settle() {
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
}

// A top-level host in the given appearance with `view` laid out inside it at `width` (its height
// what the view asks for), shown and polished.
QWidget *showInHost(QWidget *view, TolvaneAppearance appearance, int width = 400);

}  // namespace TolvaneDesign::testing

namespace TolvaneDesign::testing {

// Runs the event loop until `done` holds, for at most `limit`; answers whether it held. For waiting on
// an animation's end, never for measuring time.
bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Makes `window` the active window (keyboard focus and window shortcuts need one); answers whether it
// became active.
bool activate(QWidget &window);

// The colour `widget` draws at `point` (its own coordinates), rendered on its own.
QColor pixelAt(QWidget &widget, QPoint point);
// Same colour channels (alpha ignored), within a rounding step.
bool sameRgb(const QColor &a, const QColor &b);

// Whether `font` draws every character a code shows (TolvaneFont::codeCharacters()) equally wide,
// measured as a reader sees it; a failure names the family drawn and the narrowest and widest advance.
::testing::AssertionResult drawsEquallyWide(const QFont &font);

}  // namespace TolvaneDesign::testing
