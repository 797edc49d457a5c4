/*
 * Keeps the system or the display awake by asking login1 or the screen saver service for an
 * inhibitor, without blocking the main thread. createAssertion() hands out an id at once and files
 * the request in requests_; assertionAnswered() later moves a granted one to grants_ and runs the
 * completion. What is held differs: login1 gives a file descriptor that is the lock itself, the
 * screen saver a number that must be sent back. releaseAssertion() therefore handles both a held
 * grant and a request still unanswered.
 */
#include "Platform/FreedesktopPowerBackend.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QTimer>
#include <optional>
#include <string>

#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand::platform {

namespace {

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Interface = QStringLiteral("org.freedesktop.login1.Manager");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString screenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");

// The "why" the system shows beside our name in its lists of inhibitors (systemd-inhibit --list,
// the desktop's power settings). Our own wording.
const QString systemSleepWhy = QStringLiteral("Keeps this computer reachable for remote sessions");
const QString displaySleepWhy = QStringLiteral("A remote session is open");

// Holds the name by reference, so the strings must be defined above the constants that use them
// and live as long.
struct Service {
  const QString &name;
  const char *bus;
};

const Service login1{login1Service, "system"};
const Service screenSaver{screenSaverService, "session"};

// Sorts a D-Bus error into absent, silent or refusing. The connection is checked first, because
// without a bus the service's own name would mislead in the message. Errors not listed, such as a
// denied access, count as a refusal.
PowerFailure failureOf(const QDBusError &error, const QDBusConnection &bus, const Service &service,
                       const QString &method) {
  const std::string name = service.name.toStdString();
  if (!bus.isConnected() || error.type() == QDBusError::Disconnected) {
    return {PowerFailure::Kind::serviceAbsent, std::string("there is no ") + service.bus + " bus"};
  }
  switch (error.type()) {
    case QDBusError::ServiceUnknown:
      return {PowerFailure::Kind::serviceAbsent, name + " is not on the " + service.bus + " bus"};
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
      return {PowerFailure::Kind::serviceAbsent, name + " does not offer " + method.toStdString()};
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
      return {PowerFailure::Kind::noReply, name + " did not answer in time"};
    default:
      return {PowerFailure::Kind::refused, name + " refused: " + error.name().toStdString()};
  }
}

// For a call that succeeded but whose reply did not carry the expected type or a valid descriptor.
PowerFailure unexpectedReply(const Service &service, const QString &method) {
  return {PowerFailure::Kind::refused,
          service.name.toStdString() + " answered " + method.toStdString() + " with an unexpected reply"};
}

// Picks the service throughout: this type goes to login1 on the system bus, and any other to the
// screen saver on the session bus.
bool isSystemSleep(PowerAssertionType type) { return type == PowerAssertionType::preventUserIdleSystemSleep; }

void uninhibit(QDBusConnection bus, quint32 cookie) {
  QDBusMessage call = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverInterface,
                                                     QStringLiteral("UnInhibit"));
  call << cookie;
  // Whether the screen saver took note changes nothing for us: no reply is awaited.
  bus.send(call);
}

}  // namespace

FreedesktopPowerBackend::FreedesktopPowerBackend(QObject *parent)
    : FreedesktopPowerBackend(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), parent) {}

FreedesktopPowerBackend::FreedesktopPowerBackend(QDBusConnection sessionBus, QDBusConnection systemBus, QObject *parent)
    : QObject(parent), sessionBus_(std::move(sessionBus)), systemBus_(std::move(systemBus)) {}

FreedesktopPowerBackend::~FreedesktopPowerBackend() {
  // Sends back the screen saver cookies; the login1 locks end when clear() destroys their
  // descriptors.
  for (auto &[id, held] : grants_)
    giveBack(held.first, held.second);
  grants_.clear();
  // An unanswered request outlives us: whatever its answer grants is given back when it comes.
  // (A lock's descriptor closes with the answer; a cookie needs an UnInhibit.)
  for (auto &[id, request] : requests_) {
    QDBusPendingCallWatcher *watcher = request.watcher;
    // Null when the bus was not connected: nothing was sent, so nothing can be granted.
    if (!watcher) continue;
    // Both steps are needed. Disconnecting keeps the answer from reaching this destroyed object,
    // and removing the parent keeps QObject's destructor from deleting the watcher along with its
    // children.
    watcher->disconnect(this);
    watcher->setParent(nullptr);
    const bool display = !isSystemSleep(request.type);
    // The watcher is its own context and the bus is captured by value, so the handler touches
    // nothing of this object.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [bus = sessionBus_, display](QDBusPendingCallWatcher *answered) {
                       const QDBusMessage reply = answered->reply();
                       if (display && reply.type() == QDBusMessage::ReplyMessage && reply.signature() == "u") {
                         uninhibit(bus, reply.arguments().at(0).toUInt());
                       }
                       answered->deleteLater();
                     });
  }
  requests_.clear();
}

// Returns before the outcome is known; success or failure comes through the completion. The id is
// valid for releaseAssertion() straight away, even while the request is unanswered.
PowerAssertionID FreedesktopPowerBackend::createAssertion(PowerAssertionType type, std::string_view name,
                                                          Completion done) {
  MainThreadCheck::require();
  const PowerAssertionID id = nextID_++;
  const QString who = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  QDBusMessage call;
  QDBusConnection *bus = nullptr;
  if (isSystemSleep(type)) {
    call = QDBusMessage::createMethodCall(login1Service, login1Path, login1Interface, QStringLiteral("Inhibit"));
    // The lock covers the system going idle by itself, in the mode that blocks it for as long as
    // the lock is held.
    call << QStringLiteral("idle") << who << systemSleepWhy << QStringLiteral("block");
    bus = &systemBus_;
  } else {
    call = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverInterface,
                                          QStringLiteral("Inhibit"));
    call << who << displaySleepWhy;
    bus = &sessionBus_;
  }
  QDBusPendingCallWatcher *watcher =
      this->call(*bus, call, [this, id](const QDBusMessage &reply) { assertionAnswered(id, reply); });
  // Stored after the call is sent, which works because call() delivers its answer from the event
  // loop and not before returning. An answer delivered inside call() would find no request and be
  // lost.
  requests_[id] = Request{type, std::move(done), watcher};
  return id;
}

// Sends a method call and passes the reply, or an error message in its place, to the handler.
// Returns the watcher, owned by this object, or null when there is no connection.
QDBusPendingCallWatcher *FreedesktopPowerBackend::call(QDBusConnection &bus, const QDBusMessage &method,
                                                       std::function<void(const QDBusMessage &)> answered) {
  // Without a connection there is no pending call to watch: the failure is posted instead.
  if (!bus.isConnected()) {
    // Having this object as context drops the posted failure if the object is destroyed first.
    QTimer::singleShot(0, this, [answered = std::move(answered)] {
      answered(QDBusMessage::createError(QDBusError::Disconnected, QStringLiteral("Not connected")));
    });
    return nullptr;
  }
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(method, replyTimeoutMilliseconds), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [answered = std::move(answered)](QDBusPendingCallWatcher *finished) {
            // The reply keeps a copy of any descriptor it carries: let it go with the watcher.
            finished->deleteLater();
            answered(finished->reply());
          });
  return watcher;
}

// Settles one request: reads the grant or the failure from the reply, then stores, returns or
// reports it.
void FreedesktopPowerBackend::assertionAnswered(PowerAssertionID id, const QDBusMessage &reply) {
  const auto found = requests_.find(id);
  if (found == requests_.end()) return;
  // Taken out of the map before the completion runs, since the completion may create or release
  // assertions and so change the map.
  Request request = std::move(found->second);
  requests_.erase(found);

  const bool systemSleep = isSystemSleep(request.type);
  const Service &service = systemSleep ? login1 : screenSaver;
  const QDBusConnection &bus = systemSleep ? systemBus_ : sessionBus_;
  const QString method = QStringLiteral("Inhibit");

  std::optional<Grant> grant;
  std::optional<PowerFailure> failure;
  if (reply.type() != QDBusMessage::ReplyMessage) {
    failure = failureOf(QDBusError(reply), bus, service, method);
  } else if (systemSleep && reply.signature() == "h") {
    Grant lock;
    // The signature "h" is a file descriptor and "u" an unsigned 32-bit number. A reply with any
    // other signature, or with an invalid descriptor, leaves both grant and failure empty and is
    // reported as unexpected below.
    lock.lock = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0));
    if (lock.lock.isValid()) grant = std::move(lock);
  } else if (!systemSleep && reply.signature() == "u") {
    grant = Grant{{}, reply.arguments().at(0).toUInt()};
  }
  if (!grant && !failure) failure = unexpectedReply(service, method);

  // The caller released this id while the request was under way, so a grant goes straight back and
  // no completion runs.
  if (request.withdrawn) {
    if (grant) giveBack(request.type, *grant);
    return;
  }
  if (grant) {
    // Stored before the completion runs, so that a completion which releases the id at once finds
    // the grant.
    grants_.emplace(id, std::make_pair(request.type, std::move(*grant)));
    request.done(PowerResult::success());
  } else {
    request.done(PowerResult::failed(std::move(*failure)));
  }
}

// Gives back a held grant or marks an unanswered request as withdrawn. An id found in neither map,
// such as one already released or one that failed, is ignored.
void FreedesktopPowerBackend::releaseAssertion(PowerAssertionID id) {
  MainThreadCheck::require();
  if (const auto held = grants_.find(id); held != grants_.end()) {
    // Moved into a local so that the map keeps no copy; a login1 lock's descriptor goes when this
    // local does, at the return.
    const auto [type, grant] = std::move(held->second);
    grants_.erase(held);
    giveBack(type, grant);
    return;
  }
  if (const auto pending = requests_.find(id); pending != requests_.end()) {
    // A call already sent cannot be taken back, so the request stays in the map for
    // assertionAnswered() to hand back whatever is granted.
    pending->second.withdrawn = true;
    // Also frees whatever the completion had captured, without waiting for the reply.
    pending->second.done = nullptr;
  }
}

void FreedesktopPowerBackend::giveBack(PowerAssertionType type, const Grant &grant) {
  // The lock ends when the last copy of its descriptor closes: the caller's, once it drops it.
  if (!isSystemSleep(type)) uninhibit(sessionBus_, grant.cookie);
}

// Reports activity once, which leaves nothing to hold. The name and the previous id are not used,
// and the new id enters neither map, so releasing it does nothing and does not stop the
// completion.
PowerAssertionID FreedesktopPowerBackend::declareUserActivity(std::string_view, PowerAssertionID, Completion done) {
  MainThreadCheck::require();
  // The screen saver keeps no identifier between declarations; ours only numbers them.
  const PowerAssertionID id = nextID_++;
  const QString method = QStringLiteral("SimulateUserActivity");
  const QDBusMessage call =
      QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverInterface, method);
  // The completion moves into the handler, which runs later from the event loop, after the id has
  // been returned.
  this->call(sessionBus_, call, [this, method, done = std::move(done)](const QDBusMessage &reply) {
    if (reply.type() == QDBusMessage::ReplyMessage) {
      done(PowerResult::success());
    } else {
      done(PowerResult::failed(failureOf(QDBusError(reply), sessionBus_, screenSaver, method)));
    }
  });
  return id;
}

}  // namespace farhand::platform
