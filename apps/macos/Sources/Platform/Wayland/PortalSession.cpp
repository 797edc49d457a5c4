/*
 * Opens one desktop portal session over D-Bus, for the screen alone or for screen and input, and
 * keeps it until it is closed. start() drives run(), which awaits the portal steps in order, and
 * finish() records the outcome and wakes other callers waiting for it. Since the object can be
 * closed or destroyed during a wait, steps check a lifetime token and then a generation number
 * before they touch members again. Once started, input calls go through a queue, one at a time.
 * Users hold the session with retain() and release(), and a timer closes it when nobody does.
 */
#include "Platform/Wayland/PortalSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <qcoro/qcorodbus.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "Platform/Wayland/PortalResponseWaiter.h"

namespace farhand::platform {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// ScreenCast source types and cursor modes.
constexpr std::uint32_t kMonitorSource = 1;
// Used in two roles: as the bit tested in the portal's AvailableCursorModes mask and as the mode
// sent with SelectSources.
constexpr std::uint32_t kCursorHidden = 1;
// Remember the choice until the user revokes it.
constexpr std::uint32_t kPersistUntilRevoked = 2;
// The left Shift key, pressed and released to make the compositor create its virtual keyboard.
constexpr std::int32_t kWarmUpKeycode = 42;

// Reads a(ua{sv}): the first stream's node and size.
std::optional<PortalSession::Stream> firstStream(const QVariant &value) {
  // A result without "streams" arrives here as an invalid QVariant, which cannot convert. The
  // caller then gets nullopt and fails the start.
  if (!value.canConvert<QDBusArgument>()) return std::nullopt;
  // The const matters: QDBusArgument has overloads of beginStructure(), endStructure() and
  // endArray() that read on a const object and write on a non-const one.
  const QDBusArgument argument = value.value<QDBusArgument>();
  std::optional<PortalSession::Stream> first;
  argument.beginArray();
  while (!argument.atEnd()) {
    uint node = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> node >> properties;
    argument.endStructure();
    // Further streams are skipped only after they were read in full, because atEnd() turns true
    // only once the read position has passed every element.
    if (first) continue;
    PortalSession::Stream stream;
    stream.node = node;
    const QVariant size = properties.value(QStringLiteral("size"));
    // The size is optional. With node 57 and size (1920, 1080) the result is 57, 1920, 1080;
    // without a size, width and height keep the defaults of Stream, and a reader has to check that
    // they are above zero before using them.
    if (size.canConvert<QDBusArgument>()) {
      const QDBusArgument pair = size.value<QDBusArgument>();
      int width = 0;
      int height = 0;
      pair.beginStructure();
      pair >> width >> height;
      pair.endStructure();
      stream.width = width;
      stream.height = height;
    }
    first = stream;
  }
  argument.endArray();
  return first;
}

// Builds a failure outside the coroutines (GCC 12 miscompiles aggregates of string literals there).
PortalSession::StartFailure failure(PortalSession::StartFailure::Kind kind, std::string reason) {
  return PortalSession::StartFailure{kind, std::move(reason)};
}

// The C++ type inside the QVariant decides the D-Bus signature: uint is sent as "u" and int as
// "i". A method called with the wrong one of the two does not match the portal's signature, so
// arguments go through these helpers.
QVariant u32(std::uint32_t value) { return QVariant::fromValue<uint>(value); }
QVariant i32(std::int32_t value) { return QVariant::fromValue<int>(value); }

}  // namespace

PortalSession::PortalSession(QDBusConnection bus, PortalRestoreTokenStore tokens, QObject *parent)
    : QObject(parent), bus_(std::move(bus)), tokens_(std::move(tokens)) {
  unclaimed_.setSingleShot(true);
  unclaimed_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(unclaimedTimeout));
  connect(&unclaimed_, &QTimer::timeout, this, [this] {
    // The conditions are tested again when the timer fires, so a session that is held or not
    // started is left alone.
    if (holders_ == 0 && isStarted()) {
      FHLog::info([] { return std::string("portal: closing the session nobody uses"); });
      close();
    }
  });
}

void PortalSession::retain() {
  MainThreadCheck::require();
  holders_ += 1;
  unclaimed_.stop();
}

void PortalSession::release() {
  MainThreadCheck::require();
  if (holders_ > 0) holders_ -= 1;
  // With two holders the first release leaves 1 and nothing happens; the second leaves 0 and
  // starts the countdown, which a retain() in time stops. If the session is still starting at that
  // moment, finish() starts the countdown instead.
  if (holders_ == 0 && isStarted()) unclaimed_.start();
}

PortalSession::~PortalSession() {
  // Ended before anything else, so that a coroutine resumed later sees a false token and returns
  // without touching members.
  alive_.end();
  // Nobody hears of a session that goes away with its owner.
  blockSignals(true);
  close();
}

QString PortalSession::nextToken() {
  // Session handles and requests draw from the same counter, so no two of them share a token
  // within this object. In a first start the session handle gets number 1 and the CreateSession
  // request number 2.
  tokenCounter_ += 1;
  return QStringLiteral("tamberlowen%1").arg(tokenCounter_);
}

std::uint32_t PortalSession::interfaceVersion(const QString &interface) const {
  MainThreadCheck::require();
  QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Get"));
  message << interface << QStringLiteral("version");
  // Blocks the main thread until the reply, for at most 5000 ms. An error, a timeout or an empty
  // reply gives 0, which run() takes to mean that the interface is not there.
  const QDBusMessage reply = bus_.call(message, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
  return reply.arguments().first().value<QDBusVariant>().variant().toUInt();
}

// Makes one portal call and waits for both of its answers: the D-Bus reply, which only tells that
// the request was accepted, and the Response signal, which carries the outcome. A nonzero response
// code is not a failure here; it is returned in the Response for the caller to judge. The
// arguments must leave out the options map, which is added here as the last one.
QCoro::Task<std::variant<PortalSession::Response, PortalSession::StartFailure>> PortalSession::request(
    const QString &interface, const QString &method, QList<QVariant> arguments, QVariantMap options,
    std::chrono::milliseconds timeout) {
  const auto alive = alive_.token();
  // The portal answers on /org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER being our
  // unique name without its colon and with dots as underscores. Subscribe before calling.
  const QString token = nextToken();
  QString sender = bus_.baseService();
  // For the unique name ":1.42" the first call leaves "1.42" and the second makes it "1_42", so
  // the path ends in "/request/1_42/" followed by the token.
  sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
  const QString requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
  PortalResponseWaiter waiter;
  const bool subscribed = bus_.connect(kPortalService, requestPath, kRequest, QStringLiteral("Response"), &waiter,
                                       SLOT(response(uint, QVariantMap)));
  if (!subscribed) co_return failure(StartFailure::Kind::failed, "could not subscribe to the portal's answer");
  // This must be the token used in the path above. The portal builds the request's object path
  // from it, and with another one the answer would be sent where nobody listens.
  options.insert(QStringLiteral("handle_token"), token);
  arguments.append(options);

  QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, interface, method);
  message.setArguments(arguments);
  {
    const QDBusMessage reply = co_await bus_.asyncCall(message);
    if (!alive) co_return failure(StartFailure::Kind::failed, "the session went away");
    if (reply.type() == QDBusMessage::ErrorMessage) {
      bus_.disconnect(kPortalService, requestPath, kRequest, QStringLiteral("Response"), &waiter,
                      SLOT(response(uint, QVariantMap)));
      // These three errors mean that the service, the method or the interface does not exist,
      // which asking again would not change by itself. They get a kind of their own, so callers
      // can tell them from a call that the portal did handle and reject.
      const bool missing = reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
                           reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod") ||
                           reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface");
      co_return failure(missing ? StartFailure::Kind::portalMissing : StartFailure::Kind::failed,
                        (method + QStringLiteral(" failed: ") + reply.errorMessage()).toStdString());
    }
    // The Response signal may already have come while the reply was awaited.
    if (!waiter.answer) co_await qCoro(&waiter, &PortalResponseWaiter::answered, timeout);
    if (!alive) co_return failure(StartFailure::Kind::failed, "the session went away");
  }
  bus_.disconnect(kPortalService, requestPath, kRequest, QStringLiteral("Response"), &waiter,
                  SLOT(response(uint, QVariantMap)));
  if (!waiter.answer) {
    // Ask the portal to drop the request; its dialog (if any) closes.
    bus_.send(QDBusMessage::createMethodCall(kPortalService, requestPath, kRequest, QStringLiteral("Close")));
    co_return failure(StartFailure::Kind::failed, (method + QStringLiteral(" got no answer")).toStdString());
  }
  co_return Response{waiter.answer->first, waiter.answer->second};
}

// Has three ways through. A started session answers with its stored result, a starting one makes
// the caller wait for the attempt under way and share its outcome, and otherwise a new attempt
// begins. The kind passed in is used in the last case only.
QCoro::Task<PortalSession::StartResult> PortalSession::start(Kind kind) {
  MainThreadCheck::require();
  if (state_ == State::started && started_) co_return *started_;
  if (state_ == State::starting) {
    const auto alive = alive_.token();
    co_await qCoro(this, &PortalSession::startFinished);
    if (!alive) co_return failure(StartFailure::Kind::failed, "the session went away");
    if (state_ == State::started && started_) co_return *started_;
    co_return lastFailure_.value_or(StartFailure{});
  }
  close();
  generation_ += 1;
  kind_ = kind;
  setState(State::starting);
  // The attempt remembers its own number. If the counter stood at 4, close() made it 5 and the
  // line above 6, so run() carries 6. A close() during the dialog makes it 7, and each later check
  // then sees that 6 is out of date.
  const std::uint64_t generation = generation_;
  const auto alive = alive_.token();
  StartResult result = co_await run(kind, generation);
  if (!alive) co_return result;
  // Whoever raised the number has already set the state and the failure and emitted
  // startFinished(). Calling finish() here as well could overwrite the state of a newer attempt,
  // so the result is dropped.
  if (generation != generation_) {
    co_return failure(StartFailure::Kind::failed, "the session was closed while starting");
  }
  finish(result);
  co_return result;
}

void PortalSession::finish(StartResult result) {
  if (auto *started = std::get_if<Started>(&result)) {
    started_ = *started;
    lastFailure_.reset();
    setState(State::started);
    // A start that nobody retained, or whose holders left while it ran, gets its countdown here,
    // as release() starts one only for a started session.
    if (holders_ == 0) unclaimed_.start();
    FHLog::info([&] {
      return "portal: session started, stream " + std::to_string(started->stream.width) + "x" +
             std::to_string(started->stream.height) + ", devices " + std::to_string(started->devices);
    });
  } else {
    const auto &failure = std::get<StartFailure>(result);
    lastFailure_ = failure;
    setState(State::failed);
    // The attempt can fail after CreateSession succeeded, and the portal would then keep a session
    // nobody uses. The Closed signal is disconnected before Close is sent, so this end does not
    // come back through sessionClosed().
    if (!sessionPath_.isEmpty()) {
      bus_.disconnect(kPortalService, sessionPath_, kSession, QStringLiteral("Closed"), this,
                      SLOT(sessionClosed(QVariantMap)));
      bus_.send(QDBusMessage::createMethodCall(kPortalService, sessionPath_, kSession, QStringLiteral("Close")));
      sessionPath_.clear();
    }
    if (pipeWireFd_ >= 0) ::close(pipeWireFd_);
    pipeWireFd_ = -1;
    FHLog::error([&] { return "portal: could not start the session: " + failure.reason; });
  }
  // Emitted last, because the callers waiting in start() read state_, started_ and lastFailure_
  // when they resume.
  emit startFinished();
}

bool PortalSession::stillCurrent(const LifetimeGuard::Token &alive, const PortalSession *session,
                                 std::uint64_t generation) {
  // The order of the two tests matters: when the token is false the session pointer may dangle,
  // and the short circuit keeps it from being read. The method is static for the same reason, so
  // it can be called after the object is gone.
  return alive && generation == session->generation_;
}

QCoro::Task<PortalSession::StartResult> PortalSession::run(Kind kind, std::uint64_t generation) {
  const auto alive = alive_.token();
  const bool remote = kind == Kind::screenAndInput;
  const QString sessionInterface = remote ? kRemoteDesktop : kScreenCast;
  const std::uint32_t remoteVersion = remote ? interfaceVersion(kRemoteDesktop) : 0;
  const std::uint32_t screenVersion = interfaceVersion(kScreenCast);
  // ScreenCast is required for both kinds, since a RemoteDesktop session also selects its monitor
  // and opens its PipeWire connection through that interface. The test comes before the first
  // request, so no dialog appears for a start that cannot succeed.
  if (screenVersion == 0 || (remote && remoteVersion == 0)) {
    co_return failure(StartFailure::Kind::portalMissing,
                      "the desktop portal offers no " + sessionInterface.toStdString() + " interface");
  }
  const std::optional<StartFailure> notCreated = co_await createSession(sessionInterface, generation);
  if (notCreated) co_return *notCreated;
  if (!stillCurrent(alive, this, generation)) co_return failure(StartFailure::Kind::failed, "closed while starting");
  const QVariant session = QVariant::fromValue(QDBusObjectPath(sessionPath_));
  const std::optional<std::string> restoreToken = tokens_.load ? tokens_.load() : std::nullopt;
  // Only a ScreenCast session (and a RemoteDesktop session from version 2) can be remembered.
  if (remote) {
    const std::optional<StartFailure> notSelected =
        co_await selectDevices(session, remoteVersion >= 2, restoreToken, generation);
    if (notSelected) co_return *notSelected;
    if (!stillCurrent(alive, this, generation)) co_return failure(StartFailure::Kind::failed, "closed while starting");
  }
  // A remote session is remembered through SelectDevices, so persistence is switched off here for
  // it. With RemoteDesktop version 2 and ScreenCast version 5, a remote start persists in the step
  // above and a screen-only start in this one.
  const std::optional<StartFailure> noSources =
      co_await selectSources(session, !remote && screenVersion >= 4, restoreToken, generation);
  if (noSources) co_return *noSources;
  if (!stillCurrent(alive, this, generation)) co_return failure(StartFailure::Kind::failed, "closed while starting");
  StartResult begun = co_await startSharing(sessionInterface, session, remote, generation);
  if (std::holds_alternative<StartFailure>(begun)) co_return begun;
  if (!stillCurrent(alive, this, generation)) co_return failure(StartFailure::Kind::failed, "closed while starting");
  const Started started = std::get<Started>(begun);
  const std::optional<StartFailure> notOpened = co_await openPipeWireRemote(session, generation);
  if (notOpened) co_return *notOpened;
  if (!stillCurrent(alive, this, generation)) co_return failure(StartFailure::Kind::failed, "closed while starting");
  const std::optional<StartFailure> notWarm = co_await warmUpDevices(session, started.devices, generation);
  if (notWarm) co_return *notWarm;
  if (!stillCurrent(alive, this, generation)) co_return failure(StartFailure::Kind::failed, "closed while starting");
  co_return started;
}

QCoro::Task<std::optional<PortalSession::StartFailure>> PortalSession::createSession(QString sessionInterface,
                                                                                     std::uint64_t generation) {
  const auto alive = alive_.token();
  const QString sessionToken = nextToken();
  // Argument lists are built before each co_await: GCC 12 rejects initializer lists inside one.
  QVariantMap createOptions;
  createOptions.insert(QStringLiteral("session_handle_token"), sessionToken);
  auto created = co_await request(sessionInterface, QStringLiteral("CreateSession"), QList<QVariant>(), createOptions,
                                  stepTimeout);
  if (!stillCurrent(alive, this, generation)) co_return failure(StartFailure::Kind::failed, "closed while starting");
  if (auto *failure = std::get_if<StartFailure>(&created)) co_return *failure;
  const Response &createdResponse = std::get<Response>(created);
  if (createdResponse.code != 0) co_return failure(StartFailure::Kind::failed, "CreateSession was refused");
  // From here on the portal holds a session that must be closed. finish(), close() and
  // endClosedSession() take a non-empty path as the sign of that, and clear it when they are done.
  sessionPath_ = createdResponse.results.value(QStringLiteral("session_handle")).toString();
  if (sessionPath_.isEmpty()) co_return failure(StartFailure::Kind::failed, "CreateSession named no session");
  // The path is known only now, so this is the earliest point to listen for the portal ending the
  // session, also during the remaining steps.
  bus_.connect(kPortalService, sessionPath_, kSession, QStringLiteral("Closed"), this,
               SLOT(sessionClosed(QVariantMap)));
  co_return std::nullopt;
}

QCoro::Task<std::optional<PortalSession::StartFailure>> PortalSession::selectDevices(
    QVariant session, bool persist, std::optional<std::string> restoreToken, std::uint64_t generation) {
  const auto alive = alive_.token();
  QList<QVariant> sessionOnly;
  sessionOnly.append(session);
  QVariantMap options{{QStringLiteral("types"), u32(keyboardDevice | pointerDevice)}};
  if (persist) {
    options.insert(QStringLiteral("persist_mode"), u32(kPersistUntilRevoked));
    // Without a stored token the option is left out and the portal asks the user; a token it still
    // accepts lets it restore the earlier choice.
    if (restoreToken && !restoreToken->empty())
      options.insert(QStringLiteral("restore_token"), QString::fromStdString(*restoreToken));
  }
  auto selected = co_await request(kRemoteDesktop, QStringLiteral("SelectDevices"), sessionOnly, options, stepTimeout);
  if (!stillCurrent(alive, this, generation)) co_return failure(StartFailure::Kind::failed, "closed while starting");
  if (auto *failure = std::get_if<StartFailure>(&selected)) co_return *failure;
  if (std::get<Response>(selected).code != 0)
    co_return failure(StartFailure::Kind::failed, "SelectDevices was refused");
  co_return std::nullopt;
}

QCoro::Task<std::optional<PortalSession::StartFailure>> PortalSession::selectSources(
    QVariant session, bool persist, std::optional<std::string> restoreToken, std::uint64_t generation) {
  const auto alive = alive_.token();
  QList<QVariant> sessionOnly;
  sessionOnly.append(session);
  // One monitor, the pointer left out of the picture where the portal can.
  QVariantMap options{{QStringLiteral("types"), u32(kMonitorSource)}, {QStringLiteral("multiple"), false}};
  QDBusMessage modes = QDBusMessage::createMethodCall(
      kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  modes << kScreenCast << QStringLiteral("AvailableCursorModes");
  // Reading a property is answered in the reply itself, with no Response signal, so this does not
  // go through request().
  const QDBusMessage modesReply = co_await bus_.asyncCall(modes);
  if (!stillCurrent(alive, this, generation)) co_return failure(StartFailure::Kind::failed, "closed while starting");
  // The mask has one bit per mode: 7 & 1 is 1, so the hidden cursor is requested, while 6 & 1 is 0
  // and the option is left out. A failed read also leaves it out, which keeps the portal's default
  // and does not stop the start.
  if (modesReply.type() == QDBusMessage::ReplyMessage && !modesReply.arguments().isEmpty() &&
      (modesReply.arguments().first().value<QDBusVariant>().variant().toUInt() & kCursorHidden) != 0) {
    options.insert(QStringLiteral("cursor_mode"), u32(kCursorHidden));
  }
  if (persist) {
    options.insert(QStringLiteral("persist_mode"), u32(kPersistUntilRevoked));
    if (restoreToken && !restoreToken->empty())
      options.insert(QStringLiteral("restore_token"), QString::fromStdString(*restoreToken));
  }
  auto selected = co_await request(kScreenCast, QStringLiteral("SelectSources"), sessionOnly, options, stepTimeout);
  if (!stillCurrent(alive, this, generation)) co_return failure(StartFailure::Kind::failed, "closed while starting");
  if (auto *failure = std::get_if<StartFailure>(&selected)) co_return *failure;
  if (std::get<Response>(selected).code != 0)
    co_return failure(StartFailure::Kind::failed, "SelectSources was refused");
  co_return std::nullopt;
}

QCoro::Task<PortalSession::StartResult> PortalSession::startSharing(QString sessionInterface, QVariant session,
                                                                    bool remote, std::uint64_t generation) {
  const auto alive = alive_.token();
  QList<QVariant> startArguments;
  startArguments.append(session);
  startArguments.append(QString());  // no parent window
  // This is the step that can show the system's dialog, so it waits for dialogTimeout rather than
  // the stepTimeout of the others.
  auto begun = co_await request(sessionInterface, QStringLiteral("Start"), startArguments, QVariantMap(),
                                std::chrono::duration_cast<std::chrono::milliseconds>(dialogTimeout));
  if (!stillCurrent(alive, this, generation)) co_return failure(StartFailure::Kind::failed, "closed while starting");
  if (auto *failure = std::get_if<StartFailure>(&begun)) co_return *failure;
  const Response &begunResponse = std::get<Response>(begun);
  // Code 1 means that the user cancelled. It is kept apart from other refusals because
  // PortalScreenCaptureBackend::ensureSession() looks for this kind to avoid showing the dialog
  // again.
  if (begunResponse.code == 1) {
    co_return failure(StartFailure::Kind::userCancelled, "the user did not allow sharing the screen");
  }
  if (begunResponse.code != 0) co_return failure(StartFailure::Kind::failed, "Start was refused");
  const std::optional<Stream> stream = firstStream(begunResponse.results.value(QStringLiteral("streams")));
  if (!stream) co_return failure(StartFailure::Kind::failed, "Start gave no stream");
  // The devices are those the user granted, which may be fewer than were asked for. A screen-only
  // session gets 0, so warmUpDevices() has nothing to send.
  Started started{*stream, remote ? begunResponse.results.value(QStringLiteral("devices")).toUInt() : 0u};
  const QString newToken = begunResponse.results.value(QStringLiteral("restore_token")).toString();
  // A restore token is good for one use, and the portal hands out the next one with the answer to
  // Start. It is saved after every successful start that brings one, or the next start would ask
  // the user again.
  if (!newToken.isEmpty() && tokens_.save) tokens_.save(newToken.toStdString());
  co_return started;
}

QCoro::Task<std::optional<PortalSession::StartFailure>> PortalSession::openPipeWireRemote(QVariant session,
                                                                                          std::uint64_t generation) {
  const auto alive = alive_.token();
  QDBusMessage open = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kScreenCast,
                                                     QStringLiteral("OpenPipeWireRemote"));
  open << session << QVariantMap{};
  const QDBusMessage opened = co_await bus_.asyncCall(open);
  if (!stillCurrent(alive, this, generation)) co_return failure(StartFailure::Kind::failed, "closed while starting");
  if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().isEmpty()) {
    co_return failure(StartFailure::Kind::failed, "OpenPipeWireRemote failed: " + opened.errorMessage().toStdString());
  }
  const auto descriptor = opened.arguments().first().value<QDBusUnixFileDescriptor>();
  if (!descriptor.isValid()) co_return failure(StartFailure::Kind::failed, "OpenPipeWireRemote gave no fd");
  if (pipeWireFd_ >= 0) ::close(pipeWireFd_);
  // The QDBusUnixFileDescriptor closes its own descriptor when it is destroyed at the end of this
  // method, so the session keeps a duplicate. The lower bound of 3 keeps it off the standard
  // streams, and CLOEXEC keeps it out of programs started later.
  pipeWireFd_ = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
  co_return std::nullopt;
}

// Sends harmless input to each granted device and then waits for warmUpWait, before the session is
// reported as started. The messages are built by hand because notify() drops everything until
// then. Their replies are not examined, so an error in one does not fail the start.
QCoro::Task<std::optional<PortalSession::StartFailure>> PortalSession::warmUpDevices(QVariant session,
                                                                                     std::uint32_t devices,
                                                                                     std::uint64_t generation) {
  const auto alive = alive_.token();
  std::vector<QDBusMessage> warmUp;
  if ((devices & keyboardDevice) != 0) {
    // Pressed (1) and then released (0). The loop further down awaits each reply before sending
    // the next message, so the key is not left held.
    for (const std::uint32_t state : {1u, 0u}) {
      QDBusMessage key = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kRemoteDesktop,
                                                        QStringLiteral("NotifyKeyboardKeycode"));
      key << session << QVariantMap{} << i32(kWarmUpKeycode) << u32(state);
      warmUp.push_back(key);
    }
  }
  if ((devices & pointerDevice) != 0) {
    QDBusMessage motion = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kRemoteDesktop,
                                                         QStringLiteral("NotifyPointerMotion"));
    // A relative motion of zero in both directions, which leaves the pointer where it is.
    motion << session << QVariantMap{} << 0.0 << 0.0;
    warmUp.push_back(motion);
  }
  for (const QDBusMessage &message : warmUp) {
    co_await bus_.asyncCall(message);
    if (!stillCurrent(alive, this, generation)) co_return failure(StartFailure::Kind::failed, "closed while starting");
  }
  if (!warmUp.empty()) {
    co_await QCoro::sleepFor(warmUpWait);
    if (!stillCurrent(alive, this, generation)) co_return failure(StartFailure::Kind::failed, "closed while starting");
  }
  co_return std::nullopt;
}

void PortalSession::setState(State state) {
  if (state_ == state) return;
  state_ = state;
  emit stateChanged();
}

int PortalSession::takePipeWireFd() {
  MainThreadCheck::require();
  if (!isStarted() || pipeWireFd_ < 0) return -1;
  // Despite the name, the session keeps its descriptor and hands out a duplicate that the caller
  // owns. A stream that ended can therefore be replaced by another one on the same session.
  return ::fcntl(pipeWireFd_, F_DUPFD_CLOEXEC, 3);
}

// Ends the session from this side, in whatever state it is, and may be called repeatedly. It does
// not emit closed(), which is left for ends that come from the portal. start() also calls it to
// clear what an earlier attempt left behind.
void PortalSession::close() {
  MainThreadCheck::require();
  const bool wasStarting = state_ == State::starting;
  // Makes an attempt that is waiting on the portal give up at its next check.
  generation_ += 1;
  if (!sessionPath_.isEmpty()) {
    bus_.disconnect(kPortalService, sessionPath_, kSession, QStringLiteral("Closed"), this,
                    SLOT(sessionClosed(QVariantMap)));
    bus_.send(QDBusMessage::createMethodCall(kPortalService, sessionPath_, kSession, QStringLiteral("Close")));
    sessionPath_.clear();
  }
  if (pipeWireFd_ >= 0) ::close(pipeWireFd_);
  pipeWireFd_ = -1;
  started_.reset();
  inputQueue_.clear();
  unclaimed_.stop();
  // A session that was never started stays idle, so the close() at the beginning of a first
  // start() causes no state change.
  if (state_ != State::idle) setState(State::closed);
  // Callers waiting in start() would otherwise hang, since finish() is not reached for an outdated
  // attempt. The failure is stored before the signal because they return it.
  if (wasStarting) {
    lastFailure_ = failure(StartFailure::Kind::failed, "the session was closed while starting");
    emit startFinished();
  }
}

void PortalSession::sessionClosed(const QVariantMap &) {
  MainThreadCheck::require();
  if (sessionPath_.isEmpty()) return;
  if (state_ == State::starting) {
    // The portal closes a session whose start was refused right after sending the answer, and the
    // answer's handling may still wait in the event loop (an awaited signal resumes from there):
    // let it run first, so a refusal in the dialog reads as one. A session that is still starting
    // then was closed by the system.
    const QString path = sessionPath_;
    const std::uint64_t generation = generation_;
    // By the time this runs, finish() may have recorded the refusal and cleared the path, or a
    // newer attempt may have begun. Comparing state, generation and path makes sure that the
    // session ended here is the one the signal was about.
    QTimer::singleShot(0, this, [this, path, generation] {
      if (state_ == State::starting && generation == generation_ && sessionPath_ == path) endClosedSession();
    });
    return;
  }
  endClosedSession();
}

// The counterpart of close() for a session the portal has already ended, so no Close is sent back.
// Who hears of it depends on the state before: callers waiting for a start get startFinished()
// with a failure, and users of a running session get closed().
void PortalSession::endClosedSession() {
  const bool wasStarted = state_ == State::started;
  FHLog::info([] { return std::string("portal: the session was closed"); });
  bus_.disconnect(kPortalService, sessionPath_, kSession, QStringLiteral("Closed"), this,
                  SLOT(sessionClosed(QVariantMap)));
  sessionPath_.clear();
  generation_ += 1;
  started_.reset();
  inputQueue_.clear();
  if (pipeWireFd_ >= 0) ::close(pipeWireFd_);
  pipeWireFd_ = -1;
  if (state_ == State::starting) {
    lastFailure_ = failure(StartFailure::Kind::failed, "the portal closed the session while starting");
    setState(State::closed);
    emit startFinished();
    return;
  }
  setState(State::closed);
  if (wasStarted) emit closed();
}

// Queues one input call, or drops it silently when the session is not started or the user did not
// grant the device. The two arguments common to these methods are put in front in reverse order:
// {272, 1} becomes {options, 272, 1} and then {session, options, 272, 1}.
void PortalSession::notify(const char *method, QList<QVariant> arguments, std::uint32_t device) {
  if (!isStarted() || (devices() & device) == 0) return;
  QDBusMessage message =
      QDBusMessage::createMethodCall(kPortalService, kPortalPath, kRemoteDesktop, QString::fromLatin1(method));
  arguments.prepend(QVariantMap{});
  arguments.prepend(QVariant::fromValue(QDBusObjectPath(sessionPath_)));
  message.setArguments(arguments);
  inputQueue_.push_back(std::move(message));
  sendNextInput();
}

// Keeps one call in flight and sends the next when its reply is in, so the portal gets a press and
// its release in the order they were queued. It is called after each push and after each reply;
// with a call under way or an empty queue it does nothing.
void PortalSession::sendNextInput() {
  if (inputInFlight_ || inputQueue_.empty()) return;
  QDBusMessage message = std::move(inputQueue_.front());
  inputQueue_.pop_front();
  inputInFlight_ = true;
  auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
    watcher->deleteLater();
    inputInFlight_ = false;
    // A broken session could fail on every pointer move, so the flag keeps repeats out of the log.
    // The queue goes on after an error all the same.
    if (watcher->isError() && !inputFailureLogged_) {
      inputFailureLogged_ = true;
      const std::string error = watcher->error().message().toStdString();
      FHLog::error([&] { return "portal: an input call failed: " + error; });
    }
    sendNextInput();
  });
}

void PortalSession::notifyPointerMotionAbsolute(double x, double y) {
  MainThreadCheck::require();
  // Tested here and not left to notify(), because the stream's node is read before notify() is
  // entered. The node tells the portal which stream the coordinates refer to.
  if (!started_) return;
  notify("NotifyPointerMotionAbsolute", {u32(started_->stream.node), x, y}, pointerDevice);
}

void PortalSession::notifyPointerButton(std::int32_t evdevButton, bool pressed) {
  MainThreadCheck::require();
  notify("NotifyPointerButton", {i32(evdevButton), u32(pressed ? 1 : 0)}, pointerDevice);
}

void PortalSession::notifyPointerAxisDiscrete(std::uint32_t axis, std::int32_t steps) {
  MainThreadCheck::require();
  notify("NotifyPointerAxisDiscrete", {u32(axis), i32(steps)}, pointerDevice);
}

void PortalSession::notifyKeyboardKeycode(std::int32_t evdevKeycode, bool pressed) {
  MainThreadCheck::require();
  notify("NotifyKeyboardKeycode", {i32(evdevKeycode), u32(pressed ? 1 : 0)}, keyboardDevice);
}

}  // namespace farhand::platform
