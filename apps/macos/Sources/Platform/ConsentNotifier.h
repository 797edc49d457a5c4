// The desktop notification that tells the host's user a connection waits for an answer, through
// org.freedesktop.Notifications on the session bus.
//
// post() for each consent request: summary "Tamberlowen", the request's notification body (which
// names neither the controller nor the code), urgency critical, replacing the notification of the
// previous request. withdraw() when the consent ends: closes the notification with the id the
// service gave. Notify answers asynchronously; a notification whose id arrives after its consent
// ended (or after a newer request was posted) is closed as soon as the id arrives. No permission is
// asked for on this platform: the first request posts at once.
//
// Nothing is posted or closed when the program does not run from an installed bundle. When the
// service is absent or refuses, that is logged and the tray shows the message instead (where a tray
// exists). Main thread.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

#include "FarHandCore/Signaling/ConsentNotifying.h"

namespace farhand::platform {

class ConsentNotifier final : public QObject, public ConsentNotifying {
  Q_OBJECT

 public:
  static constexpr const char *summary = "Tamberlowen";
  static constexpr const char *service = "org.freedesktop.Notifications";
  static constexpr const char *path = "/org/freedesktop/Notifications";

  struct Seams {
    // Whether this copy runs from an installed bundle; by default asked of the running program.
    std::function<bool()> runsFromInstalledBundle;
    // The bus the notification service is reached on.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Shows a message on the tray item; false when there is no tray. Absent: no fallback.
    std::function<bool(const QString &title, const QString &body)> trayMessage;
  };

  explicit ConsentNotifier(Seams seams, QObject *parent = nullptr);
  ConsentNotifier() : ConsentNotifier(Seams{}) {}

  void post();
  void notify(const ConsentRequest &) override { post(); }
  void withdraw() override;

  // The id of the notification on screen; 0 when none is known.
  uint currentID() const { return currentID_; }

 private:
  bool available() const;
  void close(uint id);

  Seams seams_;
  uint currentID_ = 0;
  // The id closed last, so a late reply naming it is not closed twice.
  uint lastClosedID_ = 0;
  // Counts posts; a reply is current only for the latest one, and only until withdraw().
  quint64 generation_ = 0;
  bool ended_ = true;
};

}  // namespace farhand::platform
