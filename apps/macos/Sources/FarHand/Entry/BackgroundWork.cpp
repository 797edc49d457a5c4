#include "FarHand/Entry/BackgroundWork.h"

#include <QCoreApplication>
#include <QThread>

namespace farhand {

void BackgroundWork::run(std::function<void()> work, std::function<void()> done) {
  QThread *thread = QThread::create(std::move(work));
  thread->setObjectName(QStringLiteral("background-work"));
  // The thread object lives on the main thread; finished() comes from the worker and is queued
  // to the application, which drops the connection when it goes first.
  QObject::connect(
      thread, &QThread::finished, QCoreApplication::instance(),
      [thread, done = std::move(done)] {
        thread->deleteLater();
        if (done) done();
      },
      Qt::QueuedConnection);
  thread->start();
}

}  // namespace farhand
