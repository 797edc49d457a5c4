/*
 * Keeps one WebSocket to the signalling service open, authenticates on it and matches replies to
 * requests. The retry timer opens a connection, and drive() runs the handshake on it: challenge,
 * registration if needed, then hello. Each request registers a waiter before it writes; route()
 * hands an incoming frame to the matching waiter, or else to the challenge stash or the delegate.
 * A lost connection ends in endConnection(), which fails the waiters and normally schedules a
 * retry. Waiters, delegate calls and state changes can run other code at once, so members are
 * updated before such calls and checked again after them.
 */
#include "FarHandCore/Signaling/SignalingClient.h"

#include <QDateTime>
#include <QWebSocket>
#include <algorithm>
#include <cctype>
#include <random>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Protocol/ChallengePayload.h"
#include "FarHandCore/Protocol/ConnectReqPayload.h"
#include "FarHandCore/Protocol/DeviceIDPayload.h"
#include "FarHandCore/Protocol/HelloPayload.h"
#include "FarHandCore/Protocol/ICEPayload.h"
#include "FarHandCore/Protocol/PakePayload.h"
#include "FarHandCore/Protocol/RegisterOKPayload.h"
#include "FarHandCore/Protocol/RegisterPayload.h"
#include "FarHandCore/Protocol/ResumePayload.h"
#include "FarHandCore/Protocol/SDPPayload.h"
#include "FarHandCore/Protocol/Wire.h"
#include "FarHandCore/Protocol/WireBounds.h"
#include "FarHandCore/Signaling/RegistrationRequest.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "FarHandCore/Threading/MainThreadRelay.h"
#include "TolvaneCore/Base64.h"
#include "TolvaneCore/TolvaneCoreError.h"

namespace farhand {

namespace {

constexpr double jitterFraction = 0.25;

// The integer division drops fractions of a millisecond: 1.5 s is 1,500,000,000 ns and gives 1500
// ms, while anything below one millisecond gives 0, a timer that fires on the next turn of the
// event loop.
std::chrono::milliseconds timerInterval(double seconds) {
  return std::chrono::milliseconds(WireBounds::nanoseconds(seconds) / 1'000'000);
}

std::int64_t nowMilliseconds() { return QDateTime::currentMSecsSinceEpoch(); }

// Null when the result holds a value. The pointer refers into the result passed in, so that result
// must be a named variable that outlives the pointer, not a temporary.
const SignalingFailure *failureOf(const auto &result) { return std::get_if<SignalingFailure>(&result); }

}  // namespace

// One WebSocket connection. Tasks and signal handlers hold it and check `ended` after every
// suspension: once a connection has ended nothing it does changes the client.
struct SignalingClient::Connection {
  // Both pointers clear themselves when Qt deletes the object. The socket and the timer are
  // children of the client, so a Connection still held by a coroutine may outlive them.
  QPointer<QWebSocket> socket;
  QPointer<QTimer> heartbeat;
  // Filled by the socket's error signal and read when the disconnect is handled, which happens on
  // a later turn of the event loop.
  QString lastError;
  // Tells a connection that never came up (unreachable) from one that was lost later (socket
  // closed).
  bool opened = false;
  bool ended = false;
};

namespace {

// Resumes a suspended coroutine exactly once: when run, or at the latest when dropped unrun (the
// application went away with the task still queued), so that no coroutine is left suspended.
class Resumption {
 public:
  explicit Resumption(std::coroutine_handle<> handle) : handle_(handle) {}
  Resumption(const Resumption &) = delete;
  Resumption &operator=(const Resumption &) = delete;
  ~Resumption() { run(); }
  void run() {
    // The handle is taken out before resuming, so the run() in the destructor finds nothing left
    // after an explicit run().
    if (auto waiting = std::exchange(handle_, {})) waiting.resume();
  }

 private:
  std::coroutine_handle<> handle_;
};

}  // namespace

// A waiter's outcome and the coroutine suspended on it. Resolved exactly once.
struct SignalingClient::WaitSlot {
  // Stored before the coroutine resumes, because await_resume() reads it. It also marks the slot
  // as resolved, so a second resolution is ignored.
  std::optional<SignalingResult<Envelope>> outcome;
  std::coroutine_handle<> handle;

  void resolve(SignalingResult<Envelope> value) {
    if (outcome) return;
    outcome.emplace(std::move(value));
    // The waiting coroutine runs right here, inside resolve(). It may send new requests or stop
    // the client, so callers must have finished with the waiter list before they resolve.
    if (auto waiting = std::exchange(handle, {})) waiting.resume();
  }

  // Resolves now and resumes the waiting coroutine later on the main thread, never inside the
  // caller (without an application object there is no later, and it resumes at once).
  void resolveLater(SignalingResult<Envelope> value) {
    if (outcome) return;
    outcome.emplace(std::move(value));
    // Nothing is suspended yet: a later co_await sees the outcome in await_ready() and goes on
    // without suspending.
    if (!handle) return;
    // Shared, because the posted closure may be copied. The coroutine resumes when the closure
    // runs, or when the last copy is destroyed without having run.
    auto resumption = std::make_shared<Resumption>(std::exchange(handle, {}));
    platform::MainThreadRelay::application().post([resumption] { resumption->run(); });
  }
};

class SignalingClient::WaitAwaiter {
 public:
  explicit WaitAwaiter(std::shared_ptr<WaitSlot> slot) : slot_(std::move(slot)) {}
  // True when the slot was resolved between registering the waiter and awaiting it. Suspending
  // then would hang, since resolve() has already run and would not resume a handle stored
  // afterwards.
  bool await_ready() const noexcept { return slot_->outcome.has_value(); }
  void await_suspend(std::coroutine_handle<> handle) noexcept { slot_->handle = handle; }
  // Moves the outcome out, so a slot can be awaited once only.
  SignalingResult<Envelope> await_resume() { return std::move(*slot_->outcome); }

 private:
  // Shared with the waiter list: the entry is erased before the slot is resolved, and the
  // coroutine still needs the outcome after that.
  std::shared_ptr<WaitSlot> slot_;
};

SignalingClient::SignalingClient(FHConfig config, SignalingIdentity &identity, HostKeyAdmission &hostKeys,
                                 TolvaneCore::SessionRole role, QObject *parent)
    : QObject(parent),
      config_(std::move(config)),
      identity_(identity),
      hostKeys_(hostKeys),
      role_(role),
      backoff_(config_.backoffMinimum.count(), config_.backoffMaximum.count(), jitterFraction) {
  // Draws from [0, 1) for the backoff jitter. The engine sits behind a shared pointer, so the
  // closure stays callable without being mutable and its copies advance the same sequence.
  random_ = [engine = std::make_shared<std::mt19937_64>(std::random_device{}())] {
    return std::uniform_real_distribution<double>(0.0, 1.0)(*engine);
  };
  // Fires once for each time it is armed, so every further attempt has to go through start() or
  // scheduleRetry().
  retryTimer_.setSingleShot(true);
  connect(&retryTimer_, &QTimer::timeout, this, [this] {
    if (started_) openConnection();
  });
}

SignalingClient::~SignalingClient() {
  // Comes first: coroutines suspended in this client hold tokens of alive_, and when they resume
  // after the destructor the ended token tells them not to touch any member.
  alive_.end();
  // Cleared before the teardown so that no callback reaches the delegate with a half-destroyed
  // client.
  delegate_ = nullptr;
  if (connection_) {
    auto connection = std::exchange(connection_, nullptr);
    connection->ended = true;
    teardown(*connection, false);
  }
  // Their coroutines go on after this destructor, not inside it.
  const SignalingFailure closed = SignalingError::socketClosed("closed locally");
  for (auto &waiter : std::exchange(waiters_, {}))
    waiter.slot->resolveLater(closed);
}

// ---- state, supervision and connections ----

void SignalingClient::setState(SignalingState state) {
  // Setting an equal state is silent: neither the delegate nor the signal hears of it. When it
  // does change, both run inside this call and may call stop(), so callers that go on afterwards
  // check the state or the connection again.
  if (state == state_) return;
  state_ = std::move(state);
  if (delegate_) delegate_->signalingDidChangeState(*this, state_);
  emit stateChanged();
}

void SignalingClient::start() {
  MainThreadCheck::require();
  if (started_) return;
  started_ = true;
  // Opens on the next turn of the event loop rather than inside start(), so the caller returns
  // before the first state change is reported.
  retryTimer_.start(0);
}

void SignalingClient::stop(const std::string &reason) {
  MainThreadCheck::require();
  // Cleared before the socket closes, because failing the waiters resumes their coroutines at
  // once, and code running there must already see a client that is not started. The stopped state
  // is reported last, when no connection and no old waiter is left.
  started_ = false;
  retryTimer_.stop();
  closeSocket();
  setState(SignalingState::stopped(reason));
}

void SignalingClient::closeSocket() {
  // connection_ is emptied before the waiters fail: a coroutine that resumes and sends another
  // request then gets notConnected instead of writing to the closing socket. With no connection
  // open, pending waiters are still failed.
  if (auto connection = std::exchange(connection_, nullptr)) {
    connection->ended = true;
    teardown(*connection, false);
  }
  failAllWaiters(SignalingError::socketClosed("closed locally"));
}

void SignalingClient::openConnection() {
  setState(SignalingState::connecting());
  // A challenge stashed by an earlier connection is never answered; clearing it before the socket
  // opens keeps one that arrives at once.
  unclaimedChallenge_.reset();

  auto connection = std::make_shared<Connection>();
  auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  // Both limits are needed, as a message can be made up of several frames.
  socket->setMaxAllowedIncomingMessageSize(maximumMessageBytes);
  socket->setMaxAllowedIncomingFrameSize(maximumMessageBytes);
  connection->socket = socket;
  // Made current before the socket opens, since route() and the connected handler ignore a
  // connection that is not the current one.
  connection_ = connection;

  // The handlers hold the connection weakly. Only connection_ and the running coroutines keep it
  // alive, so a late signal of a forgotten connection finds nothing and returns.
  std::weak_ptr<Connection> weak = connection;
  connect(socket, &QWebSocket::textMessageReceived, this, [this, weak](const QString &text) {
    if (auto current = weak.lock()) route(current, text.toUtf8());
  });
  connect(socket, &QWebSocket::binaryMessageReceived, this, [this, weak](const QByteArray &bytes) {
    if (auto current = weak.lock()) route(current, bytes);
  });
  // The client authenticates once the socket is open; until then it is connecting.
  connect(socket, &QWebSocket::connected, this, [this, weak] {
    auto current = weak.lock();
    if (!current) return;
    current->opened = true;
    if (current == connection_ && !current->ended) setState(SignalingState::authenticating());
  });
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
          [weak](QAbstractSocket::SocketError) {
            auto current = weak.lock();
            // Kept now because the disconnect handler needs the reason later; it prefers this text
            // to its general sentence.
            if (current && current->socket) current->lastError = current->socket->errorString();
          });
  // Queued: abort() and close() may emit this synchronously, and the teardown must not run inside
  // the socket's own signal.
  connect(
      socket, &QWebSocket::disconnected, this,
      [this, weak] {
        auto current = weak.lock();
        // The signal was queued, so a stop, a timeout or a failed heartbeat may have ended the
        // connection in the meantime. It must not be ended and retried twice.
        if (!current || current->ended) return;
        const std::string detail = current->lastError.isEmpty() ? std::string("the server closed the connection")
                                                                : current->lastError.toStdString();
        FHLog::debug([&] { return "receive failed: " + detail; });
        if (!current->opened) {
          // Never opened: say where it tried and why ("connection refused", "host not found").
          std::string reason = current->lastError.isEmpty() ? std::string("the connection did not open") : detail;
          // The reason is placed inside a longer sentence: "Connection refused" becomes
          // "connection refused". The cast to unsigned char matters because std::tolower is
          // undefined for negative values.
          if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
          endConnection(current, SignalingError::unreachable(config_.signalingURL.url().toString().toStdString(),
                                                             std::move(reason)));
          return;
        }
        endConnection(current, SignalingError::socketClosed(detail));
      },
      Qt::QueuedConnection);
  // QWebSocket has no opening limit of its own: the handshake timeout bounds it.
  QTimer::singleShot(timerInterval(config_.handshakeTimeout.count()), this, [this, weak] {
    // The timer is not cancelled when the socket opens or ends, so it has to check for both when
    // it fires.
    auto current = weak.lock();
    if (current && !current->opened && !current->ended)
      endConnection(current, SignalingError::timedOut("the connection to open"));
  });

  socket->open(config_.signalingURL.url());
  // Runs at once up to its first suspension, so the waiter for the challenge is registered before
  // the event loop can deliver a frame. The handshake timeout for that challenge therefore starts
  // now, and also covers the time the socket takes to open.
  drive(connection);
}

void SignalingClient::teardown(Connection &connection, bool abortSocket) {
  if (connection.heartbeat) {
    // Teardown may run inside this timer's own timeout handler, when a heartbeat could not be
    // sent. The timer must outlive that call, hence deleteLater() rather than delete.
    connection.heartbeat->stop();
    connection.heartbeat->deleteLater();
  }
  if (QWebSocket *socket = connection.socket) {
    // Detached before closing, so that close() or abort() cannot signal back into the client for a
    // connection it has already given up.
    socket->disconnect(this);
    // A closing handshake is only possible on an open socket. One that is still connecting, or
    // already failing, is aborted.
    if (!abortSocket && socket->state() == QAbstractSocket::ConnectedState)
      socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    else
      socket->abort();
    socket->deleteLater();
  }
}

void SignalingClient::endConnection(const std::shared_ptr<Connection> &connection, SignalingFailure error) {
  // Several paths can report the same loss, such as a failed handshake and the queued disconnect.
  // The first one wins and the others return here, so each connection leads to at most one retry.
  if (connection->ended || connection != connection_) return;
  connection->ended = true;
  // Forgotten before the waiters fail, because their coroutines resume inside failAllWaiters() and
  // must find no current connection. The shared pointer passed in should be the caller's own, not
  // connection_ itself, which is empty from here on.
  connection_.reset();
  teardown(*connection, false);
  failAllWaiters(SignalingError::socketClosed("socket torn down"));

  FHLog::debug([&] { return "connection ended: " + error.description(); });
  // A coroutine resumed by failAllWaiters() may have stopped the client. The stop has then been
  // reported already, and no disconnect or retry follows.
  if (!started_ || state_.kind() == SignalingState::Kind::stopped) return;
  if (delegate_) delegate_->signalingDidDisconnect(*this, error);
  if (!started_ || state_.kind() == SignalingState::Kind::stopped) return;  // the delegate stopped us
  if (error.isDisplaced()) {
    // The supervisor stays marked as started, so start() does nothing until stop() was called.
    setState(SignalingState::stopped(displacedSentence));
    return;
  }
  scheduleRetry(error);
}

void SignalingClient::scheduleRetry(const SignalingFailure &error) {
  // Takes the next backoff step even when the server names its own delay, so the sequence moves on
  // with each failure.
  double delay = backoff_.next(random_());
  if (const auto *wire = error.wireError(); wire && wire->kind() == WireError::Kind::protocolError) {
    // The server's delay can only lengthen the wait. With a backoff of 2 s, a retry-after of 30
    // gives 30 s and one of 1 leaves 2 s; a missing, zero or negative value is ignored.
    if (const auto retryAfter = wire->retryAfterSec(); retryAfter && *retryAfter >= 1)
      delay = std::max(delay, static_cast<double>(*retryAfter));
  }
  setState(SignalingState::waitingToRetry(delay));
  // Whoever heard of the new state may have stopped the client. Arming the timer then would leave
  // a retry pending on a stopped client.
  if (!started_ || state_.kind() != SignalingState::Kind::waitingToRetry) return;
  retryTimer_.start(timerInterval(delay));
}

void SignalingClient::simulateSocketLoss() {
  // A close code of 1006 may not be sent: the socket is aborted instead, as a lost network would.
  if (connection_ && connection_->socket) connection_->socket->abort();
}

// ---- frames, waiters and routing ----

OptionalError<SignalingFailure> SignalingClient::write(const std::string &frame, std::string_view type,
                                                       const std::string &id) {
  MainThreadCheck::require();
  QWebSocket *socket = connection_ ? connection_->socket.data() : nullptr;
  // The connection exists while its socket is still opening, so having one is not enough to send.
  if (!socket || socket->state() != QAbstractSocket::ConnectedState) return SignalingError::notConnected();
  const QString text = QString::fromUtf8(frame.data(), static_cast<qsizetype>(frame.size()));
  if (socket->sendTextMessage(text) < 0) return SignalingError::socketClosed("the message could not be sent");
  // Only frames the socket accepted are traced. The id serves the trace alone, as the frame
  // already carries its own.
  if (tracer_) tracer_({SignalingFrameTrace::Direction::sent, std::string(type), id});
  return std::nullopt;
}

OptionalError<SignalingFailure> SignalingClient::sendFireAndForget(std::string_view type,
                                                                   const nlohmann::json &payload) {
  // No waiter is registered for this id, so an answer to it goes to the delegate through route().
  const std::string id = nextID();
  const auto encoded = Envelope::encodeObject(type, id, std::nullopt, nowMilliseconds(), payload);
  if (!encoded) return SignalingFailure(encoded.error());
  return write(*encoded, type, id);
}

QCoro::Task<SignalingResult<Envelope>> SignalingClient::request(std::string type, nlohmann::json payload,
                                                                std::string expect,
                                                                std::optional<double> timeoutSeconds) {
  MainThreadCheck::require();
  if (!connection_) co_return SignalingError::notConnected();
  const std::string id = nextID();
  const auto encoded = Envelope::encodeObject(type, id, std::nullopt, nowMilliseconds(), payload);
  if (!encoded) co_return encoded.error();
  // The error type is always accepted as well, so that a refusal ends the request at once instead
  // of leaving it to time out.
  std::set<std::string> types{std::move(expect), std::string(Wire::MessageType::error)};
  // Registered before the frame is written, so a reply cannot arrive without a waiter. From the
  // co_await on, only locals are used, which is why this coroutine needs no check that the client
  // still exists.
  auto slot = registerWait(id, std::move(types), timeoutSeconds.value_or(config_.requestTimeout.count()), type);
  const auto writeError = write(*encoded, type, id);
  auto outcome = co_await WaitAwaiter(slot);
  // A refused write still lets its waiter end first, so a late reply is never left to the delegate.
  if (writeError) co_return *writeError;
  co_return outcome;
}

std::shared_ptr<SignalingClient::WaitSlot> SignalingClient::registerWait(std::optional<std::string> re,
                                                                         std::set<std::string> types, double timeout,
                                                                         std::string what) {
  // Identifies the waiter for its timer. An index would not do, since positions shift whenever an
  // earlier waiter is erased.
  const std::int64_t token = ++waiterCounter_;
  auto slot = std::make_shared<WaitSlot>();
  waiters_.push_back(Waiter{token, std::move(re), std::move(types), slot});
  // Never cancelled: for a waiter that was answered in time, timeOutWaiter() finds no such token
  // and does nothing.
  QTimer::singleShot(timerInterval(timeout), this,
                     [this, token, what = std::move(what)] { timeOutWaiter(token, what); });
  return slot;
}

void SignalingClient::timeOutWaiter(std::int64_t token, const std::string &what) {
  const auto found = std::find_if(waiters_.begin(), waiters_.end(), [&](const Waiter &w) { return w.token == token; });
  if (found == waiters_.end()) return;
  FHLog::debug([&] { return "waiter timeout fired for " + what; });
  // The slot is copied and the entry erased before resolving, because the resumed coroutine may
  // add waiters and so invalidate the iterator.
  auto slot = found->slot;
  waiters_.erase(found);
  slot->resolve(SignalingError::timedOut(what));
}

void SignalingClient::failAllWaiters(const SignalingFailure &error) {
  // The list is emptied first, so waiters added by the coroutines resumed in this loop are neither
  // failed with the old ones nor able to disturb the iteration.
  auto taken = std::exchange(waiters_, {});
  for (auto &waiter : taken)
    waiter.slot->resolve(error);
}

std::optional<std::size_t> SignalingClient::matchingWaiterIndex(const Envelope &frame) const {
  // An empty "re" counts as none.
  const bool hasRe = frame.re && !frame.re->empty();
  for (std::size_t index = 0; index < waiters_.size(); ++index) {
    const Waiter &waiter = waiters_[index];
    // A reply answers a request only when its type is one the request expects (or "error"): a
    // relayed frame that happens to carry the same "re" never ends a pending request.
    if (!waiter.types.contains(frame.type)) continue;
    // With a "re", the frame must name the request's id; without one, it only fits a waiter that
    // has none, such as the one for a challenge. If id "7" awaits watchOK, a watchOK for "8" or
    // without "re" passes it by. Among several fits the oldest waiter wins.
    if (hasRe ? waiter.re == frame.re : !waiter.re) return index;
  }
  return std::nullopt;
}

void SignalingClient::route(const std::shared_ptr<Connection> &connection, const QByteArray &bytes) {
  // Frames of a socket that is no longer current are dropped.
  if (connection->ended || connection != connection_) return;
  auto decoded = Envelope::decode(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  // A frame that does not decode is dropped and the connection stays up.
  if (!decoded) return;
  Envelope frame = std::move(decoded).value();
  if (tracer_) tracer_({SignalingFrameTrace::Direction::received, frame.type, frame.id});

  if (const auto index = matchingWaiterIndex(frame)) {
    // Taken out and erased first, as resolving runs the waiting coroutine here and may change the
    // list. Nothing after the resolve touches a member, since that coroutine may have torn the
    // connection down.
    auto slot = waiters_[*index].slot;
    waiters_.erase(waiters_.begin() + static_cast<std::ptrdiff_t>(*index));
    // An error frame reaches the requester as a failure, so callers see a refusal by the server in
    // the same way as a timeout or a lost socket.
    if (auto error = frame.asProtocolError())
      slot->resolve(SignalingFailure(std::move(*error)));
    else
      slot->resolve(std::move(frame));
    return;
  }
  if (frame.type == Wire::MessageType::challenge) {
    // No waiter wanted it yet, so it is kept for the next call of nextChallengeNonce(). A newer
    // challenge replaces one still kept, and the delegate never sees either.
    unclaimedChallenge_ = std::move(frame);
    return;
  }
  const auto error = frame.asProtocolError();
  const bool displaced = error && error->serverCode() == std::string(Wire::ErrorCode::displaced);
  if (delegate_) delegate_->signalingDidReceive(*this, frame);
  if (displaced && connection_ && connection_ == connection && connection->socket)
    connection->socket->close(QWebSocketProtocol::CloseCodeNormal);
}

// ---- the handshake and heartbeat ----

QCoro::Task<> SignalingClient::drive(std::shared_ptr<Connection> connection) {
  // The coroutine can outlive the client. The token and the shared connection are its own, so both
  // can be read after the client is gone, and the token is tested before any member is used.
  auto alive = alive_.token();
  auto result = co_await handshake(connection);
  if (!alive || connection->ended) co_return;
  if (const auto *failure = failureOf(result)) {
    endConnection(connection, *failure);
    co_return;
  }
  // Reset only after the whole handshake: a server that accepts sockets but fails the handshake
  // must not bring the delay back to its start each time.
  backoff_.reset();
  startHeartbeat(connection);
  if (identity_.hasPendingAccessCodeAnnouncement()) announcePendingAccessCode();
}

QCoro::Task<SignalingResult<HelloOKPayload>> SignalingClient::handshake(std::shared_ptr<Connection> connection) {
  auto alive = alive_.token();
  // Has to be asked after every suspension, before any member is touched: the client may be
  // destroyed, or a newer connection may be current.
  const auto gone = [&] { return !alive || connection->ended; };
  const SignalingFailure tornDown = SignalingError::socketClosed("socket torn down");

  std::string what1 = "challenge";
  auto nonce = co_await nextChallengeNonce(std::move(what1));
  if (gone()) co_return tornDown;
  if (const auto *failure = failureOf(nonce)) co_return *failure;

  // Read before registering, which may change it. Below, it limits the second registration to a
  // device that believed itself registered, so a device registered just now and still unknown
  // fails instead of going round again.
  const bool registered = identity_.isServerRegistered();
  std::string helloNonce = std::get<std::string>(nonce);
  if (!registered) {
    auto next = co_await registerDevice(helloNonce, false);
    if (gone()) co_return tornDown;
    if (const auto *failure = failureOf(next)) co_return *failure;
    helloNonce = std::get<std::string>(next);
  }
  auto result = co_await hello(helloNonce);
  if (gone()) co_return tornDown;
  if (const auto *failure = failureOf(result);
      failure && registered && failure->serverCode() == std::string(Wire::ErrorCode::unknownDevice)) {
    FHLog::info([] { return "the server has no record of this Device ID; registering again with the same key"; });
    std::string what2 = "the challenge after unknown_device";
    // The first nonce was spent on the refused hello, so registering again needs a fresh
    // challenge, and the hello after it needs another.
    auto again = co_await nextChallengeNonce(std::move(what2));
    if (gone()) co_return tornDown;
    if (const auto *againFailure = failureOf(again)) co_return *againFailure;
    std::string againNonce = std::get<std::string>(again);
    auto next = co_await registerDevice(std::move(againNonce), true);
    if (gone()) co_return tornDown;
    if (const auto *nextFailure = failureOf(next)) co_return *nextFailure;
    std::string nextNonce = std::get<std::string>(next);
    result = co_await hello(std::move(nextNonce));
    if (gone()) co_return tornDown;
  }
  if (const auto *failure = failureOf(result)) co_return *failure;

  const HelloOKPayload ok = std::get<HelloOKPayload>(result);
  identity_.storeDeviceIDCertificate(ok.idCert, ok.deviceId);
  // Stored before the state changes, because those told of it may ask for iceServers(), which
  // reads it. startHeartbeat() takes its interval from it too.
  lastHelloOK_ = ok;
  setState(SignalingState::authenticated(ok.deviceId));
  // The delegate may have stopped the client while hearing of the new state.
  if (gone()) co_return tornDown;
  // Iterates over a copy, since code called during the loop may change the set through watch() or
  // unwatch().
  const auto watched = watchedDeviceIDs_;
  for (const auto &deviceID : watched) {
    if (gone()) co_return tornDown;
    // Not sent only when the connection is gone, and every watch is sent again when it is back.
    (void)sendFireAndForget(Wire::MessageType::watch, DeviceIDPayload{deviceID}.toJson());
  }
  if (gone()) co_return tornDown;
  if (delegate_) delegate_->signalingDidAuthenticate(*this, ok);
  co_return ok;
}

QCoro::Task<SignalingResult<std::string>> SignalingClient::nextChallengeNonce(std::string what) {
  auto alive = alive_.token();
  // Taken out of the stash, so a nonce is never handed out twice.
  std::optional<Envelope> frame = std::exchange(unclaimedChallenge_, std::nullopt);
  if (!frame) {
    std::set<std::string> types{std::string(Wire::MessageType::challenge)};
    // Waits without a "re", because a challenge is not an answer to a request of this client. The
    // text in "what" names the step if it times out.
    auto slot = registerWait(std::nullopt, std::move(types), config_.handshakeTimeout.count(), what);
    auto outcome = co_await WaitAwaiter(slot);
    if (!alive) co_return SignalingError::socketClosed("closed locally");
    if (const auto *failure = failureOf(outcome)) co_return *failure;
    frame = std::get<Envelope>(std::move(outcome));
  }
  const auto challenge = frame->decodePayload<ChallengePayload>();
  if (!challenge) co_return challenge.error();
  co_return challenge->nonce;
}

SignalingResult<std::string> SignalingClient::signature(TolvaneCore::SigningPurpose purpose, const std::string &nonce) {
  // The nonce arrives as base64, and the signer gets the decoded bytes. The purpose goes with
  // them, so register and hello are signed as different things.
  const auto bytes = TolvaneCore::Base64::decode(nonce);
  if (!bytes) return SignalingError::handshakeFailed("the server's nonce was not base64");
  // The signer may throw; the handshake passes failures on as values, so both catches turn the
  // exception into one. The specific type is caught first to keep its own message.
  try {
    return identity_.signer().signatureBase64(purpose, *bytes);
  } catch (const TolvaneCore::TolvaneCoreError &error) {
    return SignalingError::handshakeFailed("the server's challenge was refused: " + error.message());
  } catch (const std::exception &error) {
    return SignalingFailure::External{error.what()};
  }
}

QCoro::Task<SignalingResult<std::string>> SignalingClient::registerDevice(std::string nonce, bool afterUnknownDevice) {
  auto alive = alive_.token();
  // With a certificate, the ID it is presented with is used; otherwise the current device ID goes
  // without one. What is really sent is decided by RegistrationRequest, which also learns whether
  // the server had just denied knowing the device.
  const auto presentation = identity_.certificatePresentation();
  const std::string presentedID = presentation ? presentation->first : identity_.deviceID();
  const auto certificate = presentation ? std::optional(presentation->second) : std::nullopt;
  const auto registration = RegistrationRequest::make(presentedID, certificate, afterUnknownDevice);

  auto sig = signature(TolvaneCore::SigningPurpose::Register, nonce);
  if (const auto *failure = failureOf(sig)) co_return *failure;
  RegisterPayload payload;
  payload.pubkey = identity_.publicKeyBase64();
  payload.sig = std::get<std::string>(sig);
  payload.label = config_.deviceLabel.toStdString();
  payload.preferredDeviceId = registration.preferredDeviceId;
  payload.idCert = registration.idCert;

  std::string requestType = std::string(Wire::MessageType::registerDevice);
  nlohmann::json requestPayload = payload.toJson();
  std::string requestExpect = std::string(Wire::MessageType::registerOK);
  std::optional<double> requestTimeout = config_.handshakeTimeout.count();
  // The arguments are handed over by value, so the request's coroutine owns them while it is
  // suspended.
  auto reply = co_await request(std::move(requestType), std::move(requestPayload), std::move(requestExpect),
                                std::move(requestTimeout));
  if (!alive) co_return SignalingError::socketClosed("closed locally");
  if (const auto *failure = failureOf(reply)) co_return *failure;
  const auto ok = std::get<Envelope>(reply).decodePayload<RegisterOKPayload>();
  if (!ok) co_return ok.error();
  // The requested ID is passed on for recording only when a certificate went with it. Without one,
  // no ID counts as presented.
  const auto presented = registration.idCert ? registration.preferredDeviceId : std::nullopt;
  // A returned text means the identity did not accept the registration; the handshake then fails,
  // and the connection with it.
  if (auto refusal = identity_.recordRegistration(ok->deviceId, ok->idCert, presented))
    co_return SignalingError::handshakeFailed(*refusal);
  std::string what3 = "the post-registration challenge";
  // Registering used up the nonce passed in, so the result is the next one, which the hello signs.
  co_return co_await nextChallengeNonce(std::move(what3));
}

QCoro::Task<SignalingResult<HelloOKPayload>> SignalingClient::hello(std::string nonce) {
  auto alive = alive_.token();
  HelloPayload payload;
  // Read at this point rather than passed in, because a registration just before may have changed
  // the ID.
  payload.deviceId = identity_.deviceID();
  payload.pubkey = identity_.publicKeyBase64();
  auto sig = signature(TolvaneCore::SigningPurpose::Hello, nonce);
  if (const auto *failure = failureOf(sig)) co_return *failure;
  payload.sig = std::get<std::string>(sig);
  payload.role = std::string(TolvaneCore::rawValue(role_));

  std::string requestType = std::string(Wire::MessageType::hello);
  nlohmann::json requestPayload = payload.toJson();
  std::string requestExpect = std::string(Wire::MessageType::helloOK);
  std::optional<double> requestTimeout = config_.handshakeTimeout.count();
  auto reply = co_await request(std::move(requestType), std::move(requestPayload), std::move(requestExpect),
                                std::move(requestTimeout));
  if (!alive) co_return SignalingError::socketClosed("closed locally");
  if (const auto *failure = failureOf(reply)) co_return *failure;
  const auto ok = std::get<Envelope>(reply).decodePayload<HelloOKPayload>();
  if (!ok) co_return ok.error();
  co_return *ok;
}

void SignalingClient::startHeartbeat(const std::shared_ptr<Connection> &connection) {
  const std::int64_t seconds =
      lastHelloOK_ ? WireBounds::heartbeatSeconds(lastHelloOK_->heartbeatSec) : [this]() -> std::int64_t {
    // Used only when no hello reply is stored. The configured interval is rounded to whole seconds
    // and must lie within 1 to 300: 15.4 gives 15, while 0.4, 301 or a value that is not finite
    // falls back to the default.
    const double rounded = std::round(config_.heartbeatInterval.count());
    return std::isfinite(rounded) && rounded >= 1 && rounded <= 300 ? static_cast<std::int64_t>(rounded)
                                                                    : WireBounds::defaultHeartbeatSeconds;
  }();
  auto *timer = new QTimer(this);
  timer->setInterval(std::chrono::seconds(seconds));
  // Belongs to the connection, so teardown() stops it together with the socket.
  connection->heartbeat = timer;
  std::weak_ptr<Connection> weak = connection;
  connect(timer, &QTimer::timeout, this, [this, weak] {
    auto current = weak.lock();
    if (!current || current->ended) return;
    // A heartbeat that cannot be sent ends the connection, which starts the retry. Its answer is
    // not awaited here; probe() does that.
    if (auto failure = sendFireAndForget(Wire::MessageType::heartbeat, nlohmann::json::object()))
      endConnection(current, *failure);
  });
  timer->start();
}

QCoro::Task<> SignalingClient::announcePendingAccessCode() {
  auto alive = alive_.token();
  auto failure = co_await refreshCode();
  if (!alive) co_return;
  if (!failure) {
    // Marked only once the server confirmed it. After a failure the identity is left as it was,
    // and the next successful handshake looks for a pending announcement again.
    identity_.accessCodeAnnounced();
    co_return;
  }
  FHLog::error([&] { return "could not announce the new access code: " + failure->description(); });
}

// ---- operations ----

QCoro::Task<OptionalError<SignalingFailure>> SignalingClient::watch(std::string deviceID) {
  const auto canonical = DeviceID::canonicalize(std::string_view(deviceID));
  // An ID that cannot be brought into canonical form is ignored without an error.
  if (!canonical) co_return std::nullopt;
  // Remembered before the state is checked: while the client is not authenticated nothing is sent
  // now, and the handshake sends every remembered watch later. A failed request does not remove it
  // either.
  watchedDeviceIDs_.insert(*canonical);
  if (!state_.isAuthenticated()) co_return std::nullopt;
  std::string requestType = std::string(Wire::MessageType::watch);
  nlohmann::json requestPayload = DeviceIDPayload{*canonical}.toJson();
  std::string requestExpect = std::string(Wire::MessageType::watchOK);
  auto reply = co_await request(std::move(requestType), std::move(requestPayload), std::move(requestExpect));
  if (const auto *failure = failureOf(reply)) co_return *failure;
  co_return std::nullopt;
}

QCoro::Task<OptionalError<SignalingFailure>> SignalingClient::unwatch(std::string deviceID) {
  const auto canonical = DeviceID::canonicalize(std::string_view(deviceID));
  if (!canonical) co_return std::nullopt;
  // Forgotten even if the request below fails or is never sent, so that the next handshake does
  // not watch the device again.
  watchedDeviceIDs_.erase(*canonical);
  if (!state_.isAuthenticated()) co_return std::nullopt;
  std::string requestType = std::string(Wire::MessageType::unwatch);
  nlohmann::json requestPayload = DeviceIDPayload{*canonical}.toJson();
  std::string requestExpect = std::string(Wire::MessageType::unwatchOK);
  auto reply = co_await request(std::move(requestType), std::move(requestPayload), std::move(requestExpect));
  if (const auto *failure = failureOf(reply)) co_return *failure;
  co_return std::nullopt;
}

QCoro::Task<SignalingResult<SessionGrantPayload>> SignalingClient::connectRequest(std::string deviceID,
                                                                                  Clock::time_point now) {
  auto alive = alive_.token();
  // While an earlier rate limit still runs, the request is refused locally without sending a
  // frame. The failure has the form of the server's own and carries the seconds left, so callers
  // handle both alike.
  if (const auto remaining = ConnectRateGate::remainingSeconds(connectAllowedAfter_, now))
    co_return WireError::protocolError(std::string(Wire::ErrorCode::rateLimited),
                                       "waiting before the next connect request", *remaining);
  std::string requestType = std::string(Wire::MessageType::connectReq);
  nlohmann::json requestPayload = ConnectReqPayload{deviceID}.toJson();
  std::string requestExpect = std::string(Wire::MessageType::connectOK);
  auto reply = co_await request(std::move(requestType), std::move(requestPayload), std::move(requestExpect));
  if (!alive) co_return SignalingError::socketClosed("closed locally");
  if (const auto *failure = failureOf(reply)) {
    // The new limit is counted from the time the caller passed in, the same one the gate was
    // checked with, not from the arrival of the reply.
    if (failure->serverCode() == std::string(Wire::ErrorCode::rateLimited))
      connectAllowedAfter_ = ConnectRateGate::allowedAfter(failure->wireError()->retryAfterSec(), now);
    co_return *failure;
  }
  auto grant = std::get<Envelope>(reply).decodePayload<SessionGrantPayload>();
  if (!grant) co_return grant.error();
  std::optional<SignalingFailure> refusal;
  // The grant is returned only if its host key is admitted. An exception counts as a refusal too,
  // so in both cases the bye is sent and the session the server has already granted does not stay
  // open unused.
  try {
    if (auto error = hostKeys_.admit(*grant)) refusal = std::move(*error);
  } catch (const std::exception &error) {
    refusal = SignalingFailure::External{error.what()};
  }
  if (refusal) {
    // The refusal below is the answer whether or not the bye reached the service.
    (void)sendBye(grant->sessionId, Wire::ByeReason::peerAuthFailed);
    co_return *refusal;
  }
  co_return *grant;
}

QCoro::Task<SignalingResult<ResumeOKPayload>> SignalingClient::resume(std::string sessionID, std::string sessionToken) {
  std::string requestType = std::string(Wire::MessageType::resume);
  nlohmann::json requestPayload = ResumePayload{std::move(sessionID), std::move(sessionToken)}.toJson();
  std::string requestExpect = std::string(Wire::MessageType::resumeOK);
  auto reply = co_await request(std::move(requestType), std::move(requestPayload), std::move(requestExpect));
  if (const auto *failure = failureOf(reply)) co_return *failure;
  auto ok = std::get<Envelope>(reply).decodePayload<ResumeOKPayload>();
  if (!ok) co_return ok.error();
  co_return *ok;
}

QCoro::Task<SignalingResult<RenewOKPayload>> SignalingClient::renew(std::string sessionID, std::string sessionToken) {
  std::string requestType = std::string(Wire::MessageType::renew);
  // Renewing proves the session with the same two fields as resuming, so it shares that payload;
  // only the message types differ.
  nlohmann::json requestPayload = ResumePayload{std::move(sessionID), std::move(sessionToken)}.toJson();
  std::string requestExpect = std::string(Wire::MessageType::renewOK);
  auto reply = co_await request(std::move(requestType), std::move(requestPayload), std::move(requestExpect));
  if (const auto *failure = failureOf(reply)) co_return *failure;
  auto ok = std::get<Envelope>(reply).decodePayload<RenewOKPayload>();
  if (!ok) co_return ok.error();
  co_return *ok;
}

QCoro::Task<OptionalError<SignalingFailure>> SignalingClient::probe(double timeoutSeconds) {
  // A heartbeat with a waiter: unlike the periodic one, it reports whether an answer came within
  // the given time.
  std::string requestType = std::string(Wire::MessageType::heartbeat);
  nlohmann::json requestPayload = nlohmann::json::object();
  std::string requestExpect = std::string(Wire::MessageType::heartbeatOK);
  auto reply = co_await request(std::move(requestType), std::move(requestPayload), std::move(requestExpect),
                                timeoutSeconds);
  // An "error" reply is an answer too: the service is there.
  if (const auto *failure = failureOf(reply); failure && !failure->wireError()) co_return *failure;
  co_return std::nullopt;
}

OptionalError<SignalingFailure> SignalingClient::sendBye(const std::string &sessionID, std::string_view reason,
                                                         std::optional<bool> relayUsed,
                                                         std::optional<std::int64_t> bytesRelayed) {
  auto failure = sendFireAndForget(Wire::MessageType::bye,
                                   ByePayload{sessionID, std::string(reason), relayUsed, bytesRelayed}.toJson());
  // A bye may be the last frame before the process ends (a quit ends the session first): it is
  // handed to the network now rather than on a later turn of the event loop.
  if (!failure && connection_ && connection_->socket) connection_->socket->flush();
  return failure;
}

OptionalError<SignalingFailure> SignalingClient::sendSDP(const std::string &sessionID, const std::string &type,
                                                         const std::string &sdp, bool restart,
                                                         const std::optional<TolvaneCore::SdpSignature> &signature) {
  SDPPayload payload;
  payload.sessionId = sessionID;
  payload.sdpType = type;
  payload.sdp = sdp;
  // Left unset otherwise, so the field stays absent.
  if (restart) payload.restart = true;  // never sent as false
  // The four fields come from one signature and are set together or not at all.
  if (signature) {
    payload.fp = signature->fingerprints;
    payload.pubkey = signature->pubkey;
    payload.sig = signature->signature;
    payload.mac = signature->mac;
  }
  return sendFireAndForget(Wire::MessageType::sdp, payload.toJson());
}

OptionalError<SignalingFailure> SignalingClient::sendICE(const std::string &sessionID, const std::string &candidate,
                                                         const std::optional<std::string> &sdpMid,
                                                         std::optional<std::int64_t> sdpMLineIndex) {
  return sendFireAndForget(Wire::MessageType::ice, ICEPayload{sessionID, candidate, sdpMid, sdpMLineIndex}.toJson());
}

OptionalError<SignalingFailure> SignalingClient::sendPake(const std::string &sessionID,
                                                          const TolvaneCore::PakeMessage &message) {
  return sendFireAndForget(Wire::MessageType::pake, PakePayload(sessionID, message).toJson());
}

QCoro::Task<OptionalError<SignalingFailure>> SignalingClient::refreshCode() {
  std::string requestType = std::string(Wire::MessageType::refreshCode);
  // Empty: no code is transmitted, only the fact that it changed.
  nlohmann::json requestPayload = nlohmann::json::object();
  std::string requestExpect = std::string(Wire::MessageType::refreshCodeOK);
  auto reply = co_await request(std::move(requestType), std::move(requestPayload), std::move(requestExpect));
  if (const auto *failure = failureOf(reply)) co_return *failure;
  co_return std::nullopt;
}

QCoro::Task<farhand::OptionalError<AccessCodeSink::Failure>> SignalingClient::accessCodeDidChange(
    std::string deviceID) {
  (void)deviceID;  // the service knows who is asking
  auto failure = co_await refreshCode();
  if (failure) co_return AccessCodeSink::Failure{failure->description()};
  co_return std::nullopt;
}

void SignalingClient::adoptSessionICEServers(std::vector<ICEServerSpec> servers, std::string sessionID) {
  // One session's servers are held at a time; adopting another session replaces them.
  sessionICE_.emplace(std::move(sessionID), std::move(servers));
}

std::vector<ICEServerSpec> SignalingClient::iceServers(const std::optional<std::string> &sessionID) const {
  // Only the adopted session gets its own servers. If "a" was adopted, asking for "b" or for no
  // session gives those of the last hello, or an empty list before the first one.
  if (sessionID && sessionICE_ && sessionICE_->first == *sessionID) return sessionICE_->second;
  return lastHelloOK_ ? lastHelloOK_->iceServers : std::vector<ICEServerSpec>{};
}

std::vector<ICEServerSpec> SignalingClient::iceServers() const {
  // Without a session to ask for, the adopted servers come first, whichever session they belong
  // to. This differs from passing an empty optional to the overload above, which skips them.
  if (sessionICE_) return sessionICE_->second;
  return lastHelloOK_ ? lastHelloOK_->iceServers : std::vector<ICEServerSpec>{};
}

bool SignalingClient::holdsSessionICECredentials() const {
  // False without an adopted session, and also when none of its servers carries credentials.
  // Servers from the hello reply do not count.
  return sessionICE_ && std::any_of(sessionICE_->second.begin(), sessionICE_->second.end(),
                                    [](const ICEServerSpec &server) { return server.carriesCredentials(); });
}

}  // namespace farhand
