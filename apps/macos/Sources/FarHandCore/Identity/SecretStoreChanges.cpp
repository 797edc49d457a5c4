#include "FarHandCore/Identity/SecretStoreChanges.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

void SecretStoreChanges::trustedControllersChanged() {
  auto *app = QCoreApplication::instance();
  if (app != nullptr && QThread::currentThread() != app->thread()) {
    QMetaObject::invokeMethod(
        this, [this] { trustedControllersChanged(); }, Qt::QueuedConnection);
    return;
  }
  ++trustedControllers_;
  emit changed(trustedControllers_);
}
