#include "FarHand/Entry/BackgroundWork.h"

#include <QThread>

#include "FarHandCore/Threading/MainThreadCheck.h"
#include "FarHandCore/Threading/MainThreadRelay.h"

namespace farhand {

void BackgroundWork::run(std::function<void()> work, std::function<void()> done) {
  MainThreadCheck::require();
  QThread *thread = QThread::create([work = std::move(work), done = std::move(done)] {
    work();
    // The application's relay drops `done` when the application has gone first.
    if (done) platform::MainThreadRelay::application().post(done);
  });
  thread->setObjectName(QStringLiteral("background-work"));
  // The thread object lives on the main thread, so it is deleted there once the thread ended.
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

}  // namespace farhand
