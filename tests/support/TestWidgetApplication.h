#pragma once

#include <QApplication>

#include "TolvaneDesign/Components/TolvaneSymbol.h"

namespace farhand::testing {

// The one QApplication of a test executable that shows widgets, made on first use. Call it before
// anything makes a plain QCoreApplication (testApplication() and runUntil() do). A screen that asks
// for a symbol the glyph set lacks ends the test executable.
inline QApplication &testWidgetApplication() {
  static int argc = 1;
  static char name[] = "tests";
  static char *argv[] = {name, nullptr};
  static QApplication *app = [] {
    TolvaneDesign::TolvaneSymbol::setUnknownNamesFatal(true);
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace farhand::testing
