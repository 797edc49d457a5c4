// Stand-ins for logind and the session's screen saver, served from the test process on
// connections of their own to the private buses of tests/support/with-private-buses.sh. Calls
// from the code under test therefore travel through a real bus daemon.
//
// Each fake answers at once, refuses, or keeps its answers until the test releases them. The
// objects live on the main thread: the test must run the event loop for calls to arrive.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <memory>
#include <set>
#include <vector>

namespace farhand::testing {

enum class FakeAnswer {
  grant,
  // An AccessDenied error.
  refuse,
  // Nothing until answerHeld().
  hold,
};

// org.freedesktop.login1 on the system bus. Hands out the write end of a pipe as the lock and
// watches the read end: the lock counts as released when every copy of the write end is closed.
class FakeLogin1 : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  struct InhibitCall {
    QString what, who, why, mode;
  };

  explicit FakeLogin1(FakeAnswer answer = FakeAnswer::grant);
  ~FakeLogin1() override;

  // Grants the calls held so far.
  void answerHeld();

  const std::vector<InhibitCall> &calls() const { return calls_; }
  int heldCalls() const { return static_cast<int>(held_.size()); }
  int locksGranted() const { return granted_; }
  int locksOpen() const { return static_cast<int>(watches_.size()); }

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode);

 private:
  QDBusUnixFileDescriptor newLock();

  QDBusConnection bus_;
  FakeAnswer answer_;
  std::vector<InhibitCall> calls_;
  std::vector<QDBusMessage> held_;
  // One per open lock, on the read end of its pipe.
  std::vector<QSocketNotifier *> watches_;
  int granted_ = 0;
};

// org.freedesktop.ScreenSaver on the session bus. Journals "Inhibit WHO", "UnInhibit COOKIE" and
// "SimulateUserActivity" in the order they arrive; cookies count up from 7.
class FakeScreenSaver : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  explicit FakeScreenSaver(FakeAnswer answer = FakeAnswer::grant);
  ~FakeScreenSaver() override;

  void answerHeld();

  const std::vector<QString> &calls() const { return calls_; }
  int heldCalls() const { return static_cast<int>(held_.size()); }
  // Cookies handed out and not yet uninhibited.
  const std::set<uint> &inhibited() const { return inhibited_; }

 public slots:
  uint Inhibit(const QString &applicationName, const QString &reason);
  void UnInhibit(uint cookie);
  void SimulateUserActivity();

 private:
  QDBusConnection bus_;
  FakeAnswer answer_;
  std::vector<QString> calls_;
  std::vector<QDBusMessage> held_;
  std::set<uint> inhibited_;
  uint nextCookie_ = 7;
};

}  // namespace farhand::testing
