/*
 * The main thread is taken to be the one the application object lives in, so calls pass while
 * there is none; an undefined option counts as 0, which leaves the checks off.
 */
#include "FarHandCore/Threading/MainThreadCheck.h"

#include <QCoreApplication>
#include <QThread>

#ifndef TAMBERLOWEN_THREAD_CHECKS
#define TAMBERLOWEN_THREAD_CHECKS 0
#endif

const bool MainThreadCheck::enabled = TAMBERLOWEN_THREAD_CHECKS != 0;

void MainThreadCheck::requireChecked(const char *function, const char *file, unsigned line) {
  const QCoreApplication *application = QCoreApplication::instance();
  if (application == nullptr || QThread::currentThread() == application->thread()) return;
  qFatal("%s runs off the main thread (%s:%u)", function, file, line);
}
