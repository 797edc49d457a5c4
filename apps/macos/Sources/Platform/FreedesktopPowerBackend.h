// Power management on a freedesktop.org desktop, over D-Bus:
// - idle system sleep: a logind inhibitor lock of type "idle" in mode "block", held as the file
//   descriptor logind answers (closing it releases the lock). Never "sleep": that would also
//   refuse the user's own suspend;
// - display sleep: org.freedesktop.ScreenSaver Inhibit on the session bus, released with
//   UnInhibit and the cookie it answered;
// - user activity: org.freedesktop.ScreenSaver SimulateUserActivity.
//
// Every call is asynchronous with a bounded wait, so a slow or hung service never holds up the
// main thread. A service that is absent, refuses or does not answer is reported as a failure with
// its own reason; nothing is ever reported as held that the service did not grant. Requests
// withdrawn before their answer give back what the answer grants as soon as it arrives, even
// after the backend is gone.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <map>

#include "FarHandCore/Power/PowerBackend.h"

class QDBusPendingCallWatcher;

namespace farhand::platform {

class FreedesktopPowerBackend final : public QObject, public PowerBackend {
  Q_OBJECT

 public:
  // Over this login's session bus and the system bus.
  explicit FreedesktopPowerBackend(QObject *parent = nullptr);
  FreedesktopPowerBackend(QDBusConnection sessionBus, QDBusConnection systemBus, QObject *parent = nullptr);
  // Closes the locks, uninhibits the screen saver, and leaves the unanswered requests to give
  // back what they are granted.
  ~FreedesktopPowerBackend() override;

  PowerAssertionID createAssertion(PowerAssertionType type, std::string_view name, Completion done) override;
  void releaseAssertion(PowerAssertionID id) override;
  PowerAssertionID declareUserActivity(std::string_view name, PowerAssertionID previous, Completion done) override;

  // How long a service may take to answer before the call counts as failed.
  static constexpr int replyTimeoutMilliseconds = 10'000;

 private:
  // What the service granted: the lock's descriptor for idle system sleep, the cookie for
  // display sleep.
  struct Grant {
    QDBusUnixFileDescriptor lock;
    quint32 cookie = 0;
  };
  struct Request {
    PowerAssertionType type;
    Completion done;
    // None while the failure of an unconnected bus is on its way.
    QDBusPendingCallWatcher *watcher = nullptr;
    bool withdrawn = false;
  };

  // Calls `method` and hands its reply (or error) to `answered` from the event loop; an
  // unconnected bus answers Disconnected.
  QDBusPendingCallWatcher *call(QDBusConnection &bus, const QDBusMessage &method,
                                std::function<void(const QDBusMessage &)> answered);
  void assertionAnswered(PowerAssertionID id, const QDBusMessage &reply);
  void giveBack(PowerAssertionType type, const Grant &grant);

  QDBusConnection sessionBus_;
  QDBusConnection systemBus_;
  std::map<PowerAssertionID, Request> requests_;
  std::map<PowerAssertionID, std::pair<PowerAssertionType, Grant>> grants_;
  PowerAssertionID nextID_ = 1;
};

}  // namespace farhand::platform
