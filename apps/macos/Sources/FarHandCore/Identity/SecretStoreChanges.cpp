/*
 * Counts changes on the application's thread, or directly on the calling thread when no
 * application object exists.
 */
#include "FarHandCore/Identity/SecretStoreChanges.h"

#include <QCoreApplication>
#include <QThread>

#include "FarHandCore/Threading/MainThreadRelay.h"

void SecretStoreChanges::trustedControllersChanged() {
  auto *app = QCoreApplication::instance();
  if (app != nullptr && QThread::currentThread() != app->thread()) {
    farhand::platform::MainThreadRelay::application().post([weak = weak_from_this()] {
      // If the last owner is gone before the posted call runs, the change is dropped.
      if (const auto changes = weak.lock()) changes->trustedControllersChanged();
    });
    return;
  }
  ++trustedControllers_;
  emit changed(trustedControllers_);
}
