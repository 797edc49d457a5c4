// The change counter of the trusted-controller record: grows by one for every change, so views
// that list trusted controllers know when to reload. Observed on the main thread. Owned through a
// shared_ptr (the store's), which a change posted from another thread holds weakly.
#pragma once

#include <QObject>
#include <QtGlobal>
#include <memory>

class SecretStoreChanges : public QObject, public std::enable_shared_from_this<SecretStoreChanges> {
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
