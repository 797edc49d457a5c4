// Receives the Response signal of one portal request object and re-emits it as a Qt signal that a
// coroutine can wait for. Subscribed by PortalSession before the call that creates the request, so
// an answer given at once is not missed. Main thread.
#pragma once

#include <QObject>
#include <QVariantMap>
#include <optional>
#include <utility>

namespace farhand::platform {

class PortalResponseWaiter : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 public slots:
  void response(uint code, const QVariantMap &results) {
    if (answer) return;
    answer.emplace(code, results);
    emit answered();
  }

 public:
  // The first answer, kept so that one arriving before anyone waits is not lost.
  std::optional<std::pair<uint, QVariantMap>> answer;

 signals:
  void answered();
};

}  // namespace farhand::platform
