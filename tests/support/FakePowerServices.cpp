/*
 * Serves the two D-Bus services from this process, each on a named connection of its own. A
 * constructor registers the object and claims the service name, or throws. An Inhibit call is
 * journaled and then granted, refused or held according to the answer given at construction;
 * answerHeld() later replies to the held calls in arrival order. Locks are pipes whose closing is
 * watched, while screen saver inhibitions are numbered cookies.
 */
#include "FakePowerServices.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusError>
#include <stdexcept>

namespace farhand::testing {

namespace {

QDBusConnection serve(QDBusConnection::BusType type, const QString &connectionName, const QString &service,
                      const QString &path, QObject *object) {
  QDBusConnection bus = QDBusConnection::connectToBus(type, connectionName);
  if (!bus.isConnected()) throw std::runtime_error("no private bus for " + service.toStdString());
  // The object goes up before the name is claimed, so a caller that sees the service also finds
  // the object.
  if (!bus.registerObject(path, object, QDBusConnection::ExportAllSlots) || !bus.registerService(service)) {
    throw std::runtime_error("cannot serve " + service.toStdString() + ": " + bus.lastError().message().toStdString());
  }
  return bus;
}

void stopServing(QDBusConnection &bus, const QString &service, const QString &path) {
  bus.unregisterService(service);
  bus.unregisterObject(path);
  const QString name = bus.name();
  // Qt closes a connection only once no QDBusConnection refers to it, so the caller's member is
  // emptied before the disconnect. The name is read first, as the emptied object no longer has it.
  bus = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus(name);
}

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

}  // namespace

FakeLogin1::FakeLogin1(FakeAnswer answer)
    : bus_(serve(QDBusConnection::SystemBus, QStringLiteral("fake-login1"), login1Service, login1Path, this)),
      answer_(answer) {}

FakeLogin1::~FakeLogin1() {
  stopServing(bus_, login1Service, login1Path);
  for (QSocketNotifier *watch : watches_) {
    const int fd = static_cast<int>(watch->socket());
    // The notifier goes before its descriptor is closed, so it never watches a closed or reused
    // number.
    delete watch;
    ::close(fd);
  }
}

QDBusUnixFileDescriptor FakeLogin1::Inhibit(const QString &what, const QString &who, const QString &why,
                                            const QString &mode) {
  calls_.push_back({what, who, why, mode});
  switch (answer_) {
    case FakeAnswer::grant:
      return newLock();
    case FakeAnswer::refuse:
      sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Permission denied"));
      return {};
    case FakeAnswer::hold:
      // Tells QtDBus to send no reply of its own, so the value returned below is ignored. The
      // message is kept because answerHeld() builds the reply from it.
      setDelayedReply(true);
      held_.push_back(message());
      return {};
  }
  return {};
}

void FakeLogin1::answerHeld() {
  for (const QDBusMessage &call : held_)
    bus_.send(call.createReply(QVariant::fromValue(newLock())));
  held_.clear();
}

QDBusUnixFileDescriptor FakeLogin1::newLock() {
  int ends[2];
  // Close-on-exec keeps a child process from inheriting the write end, which would make a released
  // lock look open.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // The descriptor object keeps a copy of the write end; ours closes at once.
  QDBusUnixFileDescriptor lock(ends[1]);
  ::close(ends[1]);
  auto *watch = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
  connect(watch, &QSocketNotifier::activated, this, [this, watch] {
    char byte;
    // Bytes written into the pipe don't count as a release.
    if (::read(static_cast<int>(watch->socket()), &byte, 1) > 0) return;
    // End of file: no copy of the write end is left open.
    watch->setEnabled(false);
    ::close(static_cast<int>(watch->socket()));
    // Out of the list first, so locksOpen() drops and the destructor doesn't close the descriptor
    // again. The notifier is still emitting its signal here, hence deleteLater().
    std::erase(watches_, watch);
    watch->deleteLater();
  });
  watches_.push_back(watch);
  ++granted_;
  return lock;
}

FakeScreenSaver::FakeScreenSaver(FakeAnswer answer)
    : bus_(serve(QDBusConnection::SessionBus, QStringLiteral("fake-screensaver"), screenSaverService, screenSaverPath,
                 this)),
      answer_(answer) {}

FakeScreenSaver::~FakeScreenSaver() { stopServing(bus_, screenSaverService, screenSaverPath); }

uint FakeScreenSaver::Inhibit(const QString &applicationName, const QString &) {
  calls_.push_back("Inhibit " + applicationName);
  switch (answer_) {
    case FakeAnswer::grant:
      inhibited_.insert(nextCookie_);
      // The first grant inserts and returns 7 and leaves 8 for the next.
      return nextCookie_++;
    case FakeAnswer::refuse:
      sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Permission denied"));
      return 0;
    case FakeAnswer::hold:
      setDelayedReply(true);
      held_.push_back(message());
      return 0;
  }
  return 0;
}

void FakeScreenSaver::answerHeld() {
  for (const QDBusMessage &call : held_) {
    // Cookies are assigned when answered, not when called: two calls held from the start get 7 and
    // 8 in arrival order.
    inhibited_.insert(nextCookie_);
    bus_.send(call.createReply(QVariant::fromValue(nextCookie_++)));
  }
  held_.clear();
}

void FakeScreenSaver::UnInhibit(uint cookie) {
  calls_.push_back("UnInhibit " + QString::number(cookie));
  // An unknown cookie is journaled but changes nothing here.
  inhibited_.erase(cookie);
}

void FakeScreenSaver::SimulateUserActivity() { calls_.push_back(QStringLiteral("SimulateUserActivity")); }

}  // namespace farhand::testing
