#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <functional>

namespace farhand::testing {

// The one QCoreApplication of a test executable, made on first use.
inline QCoreApplication &testApplication() {
  static int argc = 1;
  static char name[] = "tests";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  return app ? *app : *QCoreApplication::instance();
}

// Runs the event loop until `done` holds or `limit` passes; answers whether it held.
inline bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  testApplication();
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

// Runs the event loop for `duration`.
inline void runFor(std::chrono::milliseconds duration) {
  runUntil([] { return false; }, duration);
}

}  // namespace farhand::testing
