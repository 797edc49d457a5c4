#pragma once

#include <QApplication>

namespace farhand::testing {

// The one QApplication of a test executable that shows widgets, made on first use. Call it before
// anything makes a plain QCoreApplication (testApplication() and runUntil() do).
inline QApplication &testWidgetApplication() {
  static int argc = 1;
  static char name[] = "tests";
  static char *argv[] = {name, nullptr};
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

}  // namespace farhand::testing
