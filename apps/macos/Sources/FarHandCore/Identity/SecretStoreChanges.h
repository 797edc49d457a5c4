// The change counter of the trusted-controller record: grows by one for every change, so views
// that list trusted controllers know when to reload. Observed on the main thread.
#pragma once

#include <QObject>
#include <QtGlobal>

class SecretStoreChanges : public QObject {
  Q_OBJECT
  Q_PROPERTY(qint64 trustedControllers READ trustedControllers NOTIFY changed)

 public:
  qint64 trustedControllers() const { return trustedControllers_; }

  // Adds one at once on the main thread; from any other thread the addition is posted there.
  void trustedControllersChanged();

 signals:
  void changed(qint64 trustedControllers);

 private:
  qint64 trustedControllers_ = 0;
};
