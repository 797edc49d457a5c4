// One session with the desktop portal (org.freedesktop.portal.Desktop on the session bus): the
// screen as a PipeWire stream and, for a remote-desktop session, the keyboard and pointer.
//
// Main thread. start() runs the portal's request/response handshake for every step (a handle
// token of ours, the request path derived from our unique bus name, the Response signal
// subscribed before the call): CreateSession, SelectDevices (remote desktop only), SelectSources,
// Start (where the system asks the user), then OpenPipeWireRemote. Capture and input share the
// session: absolute pointer motion names the stream's node, which only this session knows.
//
// A screen-only session asks the portal to remember the user's choice (persist mode 2) and passes
// the restore token it was given last time, so the user is asked once; the new token the portal
// returns is handed to the token store. The portal's RemoteDesktop interface of version 1 cannot
// remember anything: a remote-desktop session is asked for every time; from version 2 on the
// token is passed to SelectDevices instead.
//
// The input calls are queued and sent one at a time, each after the portal answered the one
// before: the portal handles calls on several threads and would otherwise reorder them (a release
// overtaking its press). They are dropped unless the session started with the device they need.
// After Start the keyboard and pointer are warmed up (a modifier pressed and released, a pointer
// motion by nothing, then a short wait): a compositor without physical devices creates its
// virtual ones on their first event and may lose that event. Closed is emitted once, when the
// portal or the user ends a started session; close() ends it from our side without the signal.
// Restore tokens never reach a log.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "FarHandCore/Host/PortalRestoreTokenStore.h"
#include "FarHandCore/Threading/LifetimeGuard.h"

namespace farhand::platform {

class PortalSession : public QObject {
  Q_OBJECT

 public:
  enum class Kind {
    screenOnly,      // ScreenCast: the screen, remembered across sessions
    screenAndInput,  // RemoteDesktop with a screen: the screen, keyboard and pointer
  };
  // Device bits of the RemoteDesktop interface.
  static constexpr std::uint32_t keyboardDevice = 1;
  static constexpr std::uint32_t pointerDevice = 2;

  struct Stream {
    std::uint32_t node = 0;  // the PipeWire node
    int width = 0;           // the stream's size in its own (logical) pixels; 0 when not told
    int height = 0;
  };
  struct Started {
    Stream stream;
    std::uint32_t devices = 0;  // keyboardDevice | pointerDevice as granted
  };
  // Why a start failed. `userCancelled` = the user refused in the system's dialog.
  struct StartFailure {
    enum class Kind { portalMissing, userCancelled, failed };
    Kind kind = Kind::failed;
    std::string reason;  // a sentence fragment for the log and diagnostics
  };
  using StartResult = std::variant<Started, StartFailure>;

  enum class State { idle, starting, started, closed, failed };

  explicit PortalSession(QDBusConnection bus = QDBusConnection::sessionBus(), PortalRestoreTokenStore tokens = {},
                         QObject *parent = nullptr);
  ~PortalSession() override;

  // Runs the handshake once; later calls while starting or started return the same outcome
  // (a second caller waits for the first). After close() or a failure a new call starts again.
  QCoro::Task<StartResult> start(Kind kind);
  // Ends the session (Session.Close) without emitting closed(). Safe in any state.
  void close();
  // The capture holds the session while it reads the screen. A started session that nobody holds
  // is closed after unclaimedTimeout, so the system's sharing indicator goes away when no host
  // session uses it (a capture that failed while the system asked retries within 3 s).
  void retain();
  void release();
  int holders() const { return holders_; }

  State state() const { return state_; }
  Kind kind() const { return kind_; }
  bool isStarted() const { return state_ == State::started; }
  std::uint32_t devices() const { return started_ ? started_->devices : 0; }
  std::optional<Stream> stream() const { return started_ ? std::optional(started_->stream) : std::nullopt; }
  // A duplicate of the PipeWire remote's descriptor for the caller to own (−1 when not started).
  int takePipeWireFd();
  // The last failure, for the host's status.
  const std::optional<StartFailure> &lastFailure() const { return lastFailure_; }

  // Input, in the stream's coordinates and evdev codes. Dropped unless started with the device.
  void notifyPointerMotionAbsolute(double x, double y);
  void notifyPointerButton(std::int32_t evdevButton, bool pressed);
  // axis 0 vertical (positive = down), 1 horizontal (positive = right).
  void notifyPointerAxisDiscrete(std::uint32_t axis, std::int32_t steps);
  void notifyKeyboardKeycode(std::int32_t evdevKeycode, bool pressed);

  // The portal's interface versions (0 when the portal is missing). Blocks for one round trip.
  std::uint32_t interfaceVersion(const QString &interface) const;

  // How long the system's dialog may stay open before start() gives up.
  static constexpr std::chrono::seconds dialogTimeout{300};
  // The other steps answer at once.
  static constexpr std::chrono::seconds stepTimeout{30};
  // The wait after the warm-up: the compositor announces the new devices and the focused client
  // sets up its keyboard (a round trip to the client; 250 ms was too short on a loaded machine).
  static constexpr std::chrono::milliseconds warmUpWait{1000};
  static constexpr std::chrono::seconds unclaimedTimeout{10};

 signals:
  // The started session was closed by the portal, the compositor or the user. Once per session.
  void closed();
  // A start() run ended (either way); later callers of start() wait for it.
  void startFinished();
  // state() changed (a start began, the session started, failed or was closed from either side).
  void stateChanged();

 private slots:
  void sessionClosed(const QVariantMap &details);

 private:
  struct Response {
    std::uint32_t code = 2;
    QVariantMap results;
  };
  QCoro::Task<std::variant<Response, StartFailure>> request(const QString &interface, const QString &method,
                                                           QList<QVariant> arguments, QVariantMap options,
                                                           std::chrono::milliseconds timeout);
  // The handshake of one start, step by step. Each step checks after every wait that the session
  // is still there (its token of alive_) and still on the start `generation` (stillCurrent), and
  // fails "closed while starting" otherwise; a step's failure ends the start.
  QCoro::Task<StartResult> run(Kind kind, std::uint64_t generation);
  // Static: `session` is read only once `alive` says it still exists.
  static bool stillCurrent(const LifetimeGuard::Token &alive, const PortalSession *session, std::uint64_t generation);
  // CreateSession on `sessionInterface`; keeps the session's path and follows its Closed signal.
  QCoro::Task<std::optional<StartFailure>> createSession(QString sessionInterface, std::uint64_t generation);
  // SelectDevices (keyboard and pointer) and SelectSources (one monitor, the cursor hidden where
  // the portal can); `persist` asks the portal to remember the choice, restored from `restoreToken`.
  QCoro::Task<std::optional<StartFailure>> selectDevices(QVariant session, bool persist,
                                                         std::optional<std::string> restoreToken,
                                                         std::uint64_t generation);
  QCoro::Task<std::optional<StartFailure>> selectSources(QVariant session, bool persist,
                                                         std::optional<std::string> restoreToken,
                                                         std::uint64_t generation);
  // Start: the system asks the user here (unless a remembered choice applies); saves the new
  // restore token.
  QCoro::Task<StartResult> startSharing(QString sessionInterface, QVariant session, bool remote,
                                        std::uint64_t generation);
  // OpenPipeWireRemote: a descriptor that sees only this session's streams.
  QCoro::Task<std::optional<StartFailure>> openPipeWireRemote(QVariant session, std::uint64_t generation);
  // A compositor without physical devices creates its virtual keyboard and pointer on their first
  // event, which can be lost: spends the first key on a modifier and the first pointer event on a
  // motion by nothing, one call after the other (the portal may reorder calls that overlap), then
  // gives the compositor a moment.
  QCoro::Task<std::optional<StartFailure>> warmUpDevices(QVariant session, std::uint32_t devices,
                                                         std::uint64_t generation);
  void notify(const char *method, QList<QVariant> arguments, std::uint32_t device);
  void sendNextInput();
  void finish(StartResult result);
  void setState(State state);
  // The portal closed the session (sessionClosed, once the answers before it were handled).
  void endClosedSession();
  QString nextToken();

  QDBusConnection bus_;
  PortalRestoreTokenStore tokens_;
  State state_ = State::idle;
  Kind kind_ = Kind::screenAndInput;
  QString sessionPath_;
  std::optional<Started> started_;
  std::optional<StartFailure> lastFailure_;
  int pipeWireFd_ = -1;
  std::uint64_t generation_ = 0;
  std::uint64_t tokenCounter_ = 0;
  int holders_ = 0;
  QTimer unclaimed_;
  std::deque<QDBusMessage> inputQueue_;
  bool inputInFlight_ = false;
  bool inputFailureLogged_ = false;
  // Ended first in the destructor: a step that resumes after it finds the session gone.
  LifetimeGuard alive_;
};

}  // namespace farhand::platform
