/*
 * Runs the signalling service and its REST side on one port for tests. A WebSocket frame goes from
 * onFrame(), which records it, to handle() and one handler, and the answer leaves through reply(),
 * where a test's one-time hook may change it, then send() and sendText(). Each connection must
 * spend a challenge nonce on register or hello, and only hello gives it the Device ID that the
 * other requests need. Connections, devices and sessions refer to one another by number or ID, not
 * by pointer, so timers and delayed replies look their target up again and do nothing once it is
 * gone.
 */
#include "TestService.h"

#include <openssl/rand.h>

#include <QHostAddress>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <chrono>
#include <cstdio>

#include "AccountService.h"
#include "AccountWebPages.h"
#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Protocol/ConnectReqPayload.h"
#include "FarHandCore/Protocol/DeviceIDPayload.h"
#include "FarHandCore/Protocol/HelloPayload.h"
#include "FarHandCore/Protocol/RegisterPayload.h"
#include "FarHandCore/Protocol/ResumePayload.h"
#include "FarHandCore/Protocol/Wire.h"
#include "HttpFrontDoor.h"
#include "RawFrame.h"
#include "ReleaseFeed.h"
#include "SilenceRules.h"
#include "TestServiceKey.h"
#include "TolvaneCore/Base64.h"
#include "fh_identity/signing.h"

namespace farhand::testservice {

namespace M = Wire::MessageType;
namespace E = Wire::ErrorCode;

namespace {

// Wall-clock time, because these values are sent to clients as timestamps and expiry times; the
// time-outs here run on QTimer.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::vector<std::uint8_t> randomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  // Nonces, session IDs and tokens all come from here, so a failing generator throws instead of
  // handing out the zeroed buffer.
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) throw std::runtime_error("no random bytes");
  return bytes;
}

std::string hex(const std::vector<std::uint8_t> &bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t byte : bytes) {
    // High half first: the byte 0xA7 gives "a7", so 16 bytes become 32 digits.
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// Keys are compared in this form, while a device's `pubkey` keeps the text it was registered with.
std::optional<std::string> canonicalKey(const std::string &pubkey) {
  auto canonical = fh_identity::signing::canonical_public_key(pubkey);
  if (auto *text = std::get_if<std::string>(&canonical)) return *text;
  return std::nullopt;
}

bool verifies(fh_identity::signing::SigningPurpose purpose, const std::vector<std::uint8_t> &nonce,
              const std::string &pubkey, const std::string &signature) {
  const auto result = fh_identity::signing::verify(purpose, nonce, pubkey, signature);
  return std::holds_alternative<fh_identity::signing::Verified>(result);
}

// Drops the decoder's own error; the handlers answer a bad payload with a message that names the
// fields they need.
template <PayloadRecord T>
std::optional<T> payloadOf(const Envelope &request) {
  auto decoded = request.decodePayload<T>();
  if (!decoded) return std::nullopt;
  return std::move(decoded).value();
}

}  // namespace

TestService::TestService(QObject *parent) : TestService(Options{}, parent) {}

TestService::TestService(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options)), key_(std::make_unique<TestServiceKey>()) {
  port_ = options_.port;
  // A device registered over signalling keeps its Device ID when it links to an account.
  accounts_ = std::make_unique<AccountService>([this](const std::string &pubkey) {
    // A key without a canonical form is compared as given. preloadDevice() stores the same
    // fallback, so such a device is still found.
    const auto key = canonicalKey(pubkey).value_or(pubkey);
    for (const auto &[deviceId, device] : devices_) {
      if (device.canonical == key) return deviceId;
    }
    // The new ID is only returned, not stored: signalling does not know the device until it is
    // registered or preloaded.
    return newDeviceId();
  });
  accounts_->setTokenLifetime(std::chrono::seconds(options_.accountTokenLifetimeSec));
  webPages_ = std::make_unique<AccountWebPages>(*accounts_);
  releases_ = std::make_unique<ReleaseFeed>();
}

TestService::~TestService() {
  for (auto &[number, connection] : connections_) {
    if (connection.socket) {
      // Must come before abort(): the disconnected signal would otherwise run onDisconnected(),
      // which erases from connections_ while this loop is walking it.
      connection.socket->disconnect(this);
      connection.socket->abort();
      connection.socket->deleteLater();
    }
  }
}

bool TestService::listen() {
  // The server and the door are made once and then kept, so listen() after stopListening() opens
  // the same door again and the newConnection signal is connected only once.
  if (server_ == nullptr) {
    server_ = new QWebSocketServer(QStringLiteral("tamberlowen-test-service"), QWebSocketServer::NonSecureMode, this);
    connect(server_, &QWebSocketServer::newConnection, this, &TestService::onNewConnection);
    frontDoor_ = new HttpFrontDoor(
        *server_, "/ws", [this](const HttpRequest &request) { return answerHttp(request); }, options_.http, this);
  }
  if (frontDoor_->isListening()) return true;
  if (!frontDoor_->listen(port_)) return false;
  // Keeps the port actually obtained. If the options asked for 0 and the system gave 40123, a
  // later listen() asks for 40123 again, so url() stays right across a stop and restart.
  port_ = frontDoor_->port();
  return true;
}

void TestService::stopListening() {
  if (frontDoor_ != nullptr) frontDoor_->close();
}

bool TestService::isListening() const { return frontDoor_ != nullptr && frontDoor_->isListening(); }

QUrl TestService::url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port_)); }

QUrl TestService::httpOrigin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_)); }

// The first part to answer wins, in this order: accounts, web pages, release feed, then the routes
// in httpRoutes_. A route therefore cannot replace a path that one of the built-in parts answers.
HttpResponse TestService::answerHttp(const HttpRequest &request) {
  if (auto answer = accounts_->answer(request)) return *answer;
  if (auto answer = webPages_->answer(request)) return *answer;
  // The feed's body is JSON text; it is parsed again because json() takes a value and adds the
  // content type.
  if (auto answer = releases_->answer(request.method, request.target))
    return HttpResponse::json(answer->status, nlohmann::json::parse(answer->body));
  for (const auto &route : httpRoutes_) {
    if (auto answer = route(request)) return *answer;
  }
  return HttpResponse::error("not_found", "There is nothing at " + request.path() + ".");
}

void TestService::preloadDevice(const std::string &deviceId, const std::string &pubkey, const std::string &label) {
  // Nobody holds a preloaded device yet, so it starts on the idle list and can be pushed out by
  // later ones.
  storeDevice(deviceId, pubkey, canonicalKey(pubkey).value_or(pubkey), label);
}

void TestService::forgetDevice(const std::string &deviceId) { eraseDevice(deviceId); }

std::chrono::milliseconds TestService::silentLimit() const {
  // A limit set in the options wins even when it is zero, which armSilenceTimer() takes as no
  // limit. Otherwise a heartbeat of 30 s gives 90 s, and one of 5 s gives the minimum of 45 s
  // instead of 15 s.
  return options_.silentClose.value_or(SilenceRules::defaultLimit(options_.heartbeatSec));
}

std::string TestService::certificateFor(const std::string &deviceId) const { return key_->certificateFor(deviceId); }

void TestService::failNextReply(const std::string &replyType, ErrorPayload error) {
  // There is one hook for each reply type, so a later call of any of these four functions replaces
  // the one waiting. A fail hook acts before the request changes the service's state; the other
  // three act in reply(), after it. Dropping the reply to a connect request thus still leaves the
  // new session in place.
  replyHooks_[replyType] = ReplyHook{ReplyHook::Kind::fail, std::move(error), 0, {}};
}
void TestService::dropNextReply(const std::string &replyType) {
  replyHooks_[replyType] = ReplyHook{ReplyHook::Kind::drop, {}, 0, {}};
}
void TestService::delayNextReply(const std::string &replyType, int milliseconds) {
  replyHooks_[replyType] = ReplyHook{ReplyHook::Kind::delay, {}, milliseconds, {}};
}
void TestService::replaceNextReplyPayload(const std::string &replyType, nlohmann::json payload) {
  replyHooks_[replyType] = ReplyHook{ReplyHook::Kind::replace, {}, 0, std::move(payload)};
}

void TestService::setChallengeMode(ChallengeMode mode, int delayMilliseconds) {
  // The mode is read when a challenge is due, so a challenge already waiting on its delay still
  // goes out after a change.
  challengeMode_ = mode;
  challengeDelayMs_ = delayMilliseconds;
}

std::vector<int> TestService::liveConnections() const {
  std::vector<int> out;
  for (const auto &[number, connection] : connections_)
    out.push_back(number);
  return out;
}

std::optional<int> TestService::connectionOf(const std::string &deviceId) const {
  const auto found = online_.find(deviceId);
  if (found == online_.end()) return std::nullopt;
  return found->second;
}

std::vector<TestService::ReceivedFrame> TestService::receivedFrames() const {
  return {received_.begin(), received_.end()};
}

std::vector<TestService::ReceivedFrame> TestService::receivedFrames(int connection) const {
  std::vector<ReceivedFrame> out;
  for (const auto &frame : received_) {
    if (frame.connection == connection) out.push_back(frame);
  }
  return out;
}

std::optional<std::string> TestService::activeSessionOf(const std::string &deviceId) const {
  for (const auto &[id, session] : sessions_) {
    // A session counts even when neither side is connected, since sessions outlive connections for
    // a resume. A host can therefore be busy with nobody attached.
    if (session.host.deviceId == deviceId || session.controller.deviceId == deviceId) return id;
  }
  return std::nullopt;
}

void TestService::pushText(int connection, const std::string &text) { sendText(connection, text); }

void TestService::pushBinary(int connection, const QByteArray &bytes) {
  const auto found = connections_.find(connection);
  if (found != connections_.end() && found->second.socket) found->second.socket->sendBinaryMessage(bytes);
}

void TestService::pushChallenge(int connection) { sendChallenge(connection); }

void TestService::closeConnection(int connection, int closeCode) {
  const auto found = connections_.find(connection);
  if (found == connections_.end() || !found->second.socket) return;
  // Recorded before closing, so that onDisconnected() keeps the code asked for here and does not
  // replace it with the one the socket reports.
  closeCodes_[connection] = closeCode;
  found->second.socket->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode));
}

void TestService::abortConnection(int connection) {
  const auto found = connections_.find(connection);
  if (found != connections_.end() && found->second.socket) found->second.socket->abort();
}

// Connections

void TestService::onNewConnection() {
  // The front door hands over upgrades of "/ws" only.
  while (QWebSocket *socket = server_->nextPendingConnection()) {
    // A message has the cap of an HTTP body; a frame that declares more is refused from its
    // header, before any of its payload is read.
    socket->setMaxAllowedIncomingFrameSize(HttpFrontDoor::maximumBody);
    socket->setMaxAllowedIncomingMessageSize(HttpFrontDoor::maximumBody);
    // Numbers are not handed out twice, so a late timer or delayed reply for a closed connection
    // cannot reach a newer client.
    const int number = nextConnection_++;
    Connection &connection = connections_[number];
    connection.socket = socket;
    times_[number].openedAtMs = nowMs();
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, number](const QString &text) { onFrame(number, text.toStdString(), false); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, number](const QByteArray &bytes) { onFrame(number, bytes.toStdString(), true); });
    connect(socket, &QWebSocket::disconnected, this, [this, number] { onDisconnected(number); });
    // A child of the socket, so it is deleted with it and cannot fire for a socket that no longer
    // exists.
    connection.silenceTimer = new QTimer(socket);
    connection.silenceTimer->setSingleShot(true);
    connection.silenceTimer->setTimerType(Qt::PreciseTimer);  // a coarse one may end 5 % early
    connect(connection.silenceTimer, &QTimer::timeout, this, [this, number] { closeConnection(number, 1001); });
    // At this point only the offlineAfterSec limit can apply, as the connection has not
    // authenticated.
    armSilenceTimer(connection);
    // Emitted before the challenge, so a directly connected listener can still change the
    // challenge mode for this very connection.
    emit connectionOpened(number);
    sendChallenge(number);
  }
}

// Shared by register and hello. It makes the connection a holder of the device, which keeps the
// device off the idle list, and ends the front door's deadline for authenticating. The device must
// already be stored, or the connection ends up holding nothing.
void TestService::authenticated(int connection, const std::string &deviceId) {
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  Connection &state = found->second;
  state.authenticated = true;
  // A register followed by a hello for the same ID counts as one holder, not two; without this
  // test the count would never get back to zero.
  if (state.holds != deviceId) {
    release(state);
    // Looked up only after release(), which may evict idle devices and so invalidate an iterator
    // taken earlier.
    if (const auto device = devices_.find(deviceId); device != devices_.end()) {
      state.holds = deviceId;
      // The first holder, taking the count from 0 to 1, removes the device from the idle list; an
      // idleSince of 0 means that it is not listed.
      if (device->second.holders++ == 0) idleDevices_.erase(std::exchange(device->second.idleSince, 0));
    }
  }
  armSilenceTimer(state);
  if (state.socket && frontDoor_ != nullptr)
    frontDoor_->markAuthenticated(state.socket->peerAddress(), state.socket->peerPort());
}

// Any frame restarts the silence timer, even one that cannot be decoded, but only `keep` protects
// the connection when the door is full. With a heartbeat of 15 s that protection lasts 30 s from
// each call, and a call without `keep` passes zero.
void TestService::heard(int connection, bool keep) {
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  armSilenceTimer(found->second);
  const auto &socket = found->second.socket;
  if (!socket || frontDoor_ == nullptr) return;
  const auto keptFor = keep ? SilenceRules::keptAtCap(options_.heartbeatSec) : std::chrono::milliseconds::zero();
  frontDoor_->markHeard(socket->peerAddress(), socket->peerPort(), keptFor);
}

// Starts the timer afresh with the shorter of two limits: offlineAfterSec, which holds for every
// connection, and the silent limit, which holds only for authenticated ones. With 60 s and 45 s, a
// connection has 60 s before it authenticates and 45 s after. Zero switches either limit off, and
// with neither the timer is stopped. It must run again whenever `authenticated` changes.
void TestService::armSilenceTimer(Connection &connection) {
  if (connection.silenceTimer == nullptr) return;
  std::optional<std::chrono::milliseconds> limit;
  if (options_.offlineAfterSec > 0) limit = std::chrono::seconds(options_.offlineAfterSec);
  if (const auto silent = silentLimit(); connection.authenticated && silent > std::chrono::milliseconds::zero())
    limit = std::min(limit.value_or(silent), silent);
  if (limit) {
    connection.silenceTimer->start(*limit);
  } else {
    connection.silenceTimer->stop();
  }
}

void TestService::storeDevice(const std::string &deviceId, const std::string &pubkey, const std::string &canonical,
                              const std::string &label) {
  // An existing record is updated in place, so its holder count and idle position survive a new
  // key or label.
  const auto [found, added] = devices_.try_emplace(deviceId);
  Device &device = found->second;
  device.pubkey = pubkey;
  device.canonical = canonical;
  device.label = label;
  if (device.holders == 0) markIdle(deviceId, device);  // newly stored or stored again: the youngest
}

void TestService::markIdle(const std::string &deviceId, Device &device) {
  // Takes the old entry out first; otherwise the device would be listed twice and could be evicted
  // through its older position.
  if (device.idleSince != 0) idleDevices_.erase(device.idleSince);
  device.idleSince = nextIdleSince_++;
  idleDevices_.emplace(device.idleSince, deviceId);
  // The front has the lowest number and so has been idle longest. The ID is copied because
  // eraseDevice() removes the very entry that owns the string and goes on using its argument.
  while (idleDevices_.size() > idleDevicesLimit)
    eraseDevice(std::string(idleDevices_.begin()->second));
}

// Removes the device together with what refers to it: its idle entry, its holders' claims, its
// online time and its sessions. An unknown ID changes nothing.
void TestService::eraseDevice(const std::string &deviceId) {
  const auto found = devices_.find(deviceId);
  if (found == devices_.end()) return;
  if (found->second.idleSince != 0) idleDevices_.erase(found->second.idleSince);
  if (found->second.holders > 0) {
    // Without this, a connection that closes later would lower the holder count of a new device
    // stored under the same ID.
    for (auto &[number, connection] : connections_)
      if (connection.holds == deviceId) connection.holds.reset();
  }
  devices_.erase(found);
  onlineSince_.erase(deviceId);
  std::erase_if(sessions_, [&](const auto &entry) {
    return entry.second.host.deviceId == deviceId || entry.second.controller.deviceId == deviceId;
  });
}

void TestService::release(Connection &connection) {
  // Cleared before anything else, so a second call finds nothing and the count drops once for each
  // hold. The last holder leaving makes the device idle; it stays registered.
  const auto held = std::exchange(connection.holds, std::nullopt);
  if (!held) return;
  const auto device = devices_.find(*held);
  if (device != devices_.end() && --device->second.holders == 0) markIdle(*held, device->second);
}

void TestService::recordClosed(int connection) {
  times_[connection].closedAtMs = nowMs();
  closedConnections_.push_back(connection);
  // Only closed connections are in this queue, so the times of open ones are never dropped. With a
  // limit of 2, closing 1, 2 and 3 forgets the times and close code of 1.
  while (closedConnections_.size() > options_.recordedConnections) {
    times_.erase(closedConnections_.front());
    closeCodes_.erase(closedConnections_.front());
    closedConnections_.pop_front();
  }
}

void TestService::onDisconnected(int number) {
  const auto found = connections_.find(number);
  if (found == connections_.end()) return;
  // Copied because the entry is erased next. With the entry gone, nothing sent further down can go
  // to this connection.
  Connection connection = found->second;
  connections_.erase(found);
  watching_.erase(number);
  release(connection);
  if (connection.socket) {
    if (!closeCodes_.contains(number)) closeCodes_[number] = connection.socket->closeCode();
    connection.socket->deleteLater();
  }
  // Comes after the close code is stored, so that trimming finds both records of a connection and
  // leaves neither behind.
  recordClosed(number);
  if (connection.deviceId) {
    const std::string &deviceId = *connection.deviceId;
    // The device goes offline only if this connection is still the one online_ names; a newer
    // connection may have taken the ID over.
    if (const auto holder = online_.find(deviceId); holder != online_.end() && holder->second == number) {
      online_.erase(holder);
      onlineSince_[deviceId] = nowMs();
      pushPresence(deviceId);
    }
  }
  // Sessions survive for a resume; the peer learns that this side is gone.
  for (auto &[id, session] : sessions_) {
    for (Member *member : {&session.host, &session.controller}) {
      if (member->connection != number) continue;
      member->connection.reset();
      Member &peer = peerOf(session, *member);
      if (peer.connection) send(*peer.connection, M::peerState, std::nullopt, {{"sessionId", id}, {"attached", false}});
    }
  }
  emit connectionClosed(number);
}

void TestService::onFrame(int connection, const std::string &text, bool binary) {
  // Recorded before decoding, so malformed frames appear in receivedFrames() too.
  received_.push_back(ReceivedFrame{connection, text, binary});
  receivedBytes_ += text.size();
  // The oldest frames go first when either the count or the byte total is too high. The newest
  // always survives the byte limit, so a single frame larger than that limit is still recorded.
  while (received_.size() > recordedFramesLimit || (receivedBytes_ > recordedBytesLimit && received_.size() > 1)) {
    receivedBytes_ -= received_.front().text.size();
    received_.pop_front();
  }
  const auto envelope = Envelope::decode(text);
  const auto state = connections_.find(connection);
  // Only a heartbeat sent after hello earns a place at the cap; other frames just count as a sign
  // of life.
  heard(connection,
        envelope && envelope->type == M::heartbeat && state != connections_.end() && state->second.deviceId);
  if (!envelope) {
    const auto error = envelope.error();
    emit frameReceived(connection, QString());
    if (error.kind() == WireError::Kind::unsupportedVersion) {
      // Sent without a request ID, since a frame that did not decode has none to refer to.
      replyError(connection, std::nullopt, E::unsupportedVersion, error.description());
    } else {
      replyError(connection, std::nullopt, E::badRequest, error.description());
    }
    return;
  }
  emit frameReceived(connection, QString::fromStdString(envelope->type));
  handle(connection, *envelope, text);
}

// Requests

void TestService::handle(int connection, const Envelope &request, std::string_view rawFrame) {
  const std::string &type = request.type;
  // These two come before the check for a Device ID because they are how a connection gets that
  // far.
  if (type == M::registerDevice) return handleRegister(connection, request);
  if (type == M::hello) return handleHello(connection, request);

  const Connection &state = connections_.at(connection);
  // Registering is not enough to pass: handleRegister() leaves deviceId unset, so a hello must
  // follow on the connection.
  if (!state.deviceId) return replyError(connection, request.id, E::unauthenticated, "say hello first");

  if (type == M::heartbeat) {
    if (failedByHook(connection, request, M::heartbeatOK)) return;
    return reply(connection, request, M::heartbeatOK, {{"serverTime", nowMs()}});
  }
  if (type == M::watch || type == M::unwatch) return handleWatch(connection, request, type == M::watch);
  if (type == M::connectReq) return handleConnectRequest(connection, request);
  if (type == M::sdp || type == M::ice || type == M::pake || type == M::bye) {
    return handleRelay(connection, request, rawFrame);
  }
  if (type == M::resume || type == M::renew) return handleResume(connection, request, type == M::renew);
  if (type == M::refreshCode) {
    if (failedByHook(connection, request, M::refreshCodeOK)) return;
    return reply(connection, request, M::refreshCodeOK, {{"deviceId", *state.deviceId}, {"updatedAt", nowMs()}});
  }
  replyError(connection, request.id, E::unsupported, "unsupported message type");
}

void TestService::handleRegister(int connection, const Envelope &request) {
  const auto payload = payloadOf<RegisterPayload>(request);
  if (!payload) return replyError(connection, request.id, E::badRequest, "register needs pubkey and sig");
  // Tested before the nonce is spent, so after a forced failure the client can try again with the
  // same challenge.
  if (failedByHook(connection, request, M::registerOK)) return;
  Connection &state = connections_.at(connection);
  const auto nonce = std::exchange(state.nonce, std::nullopt);  // single-use, whatever the outcome
  const auto canonical = canonicalKey(payload->pubkey);
  if (!nonce || !canonical ||
      !verifies(fh_identity::signing::SigningPurpose::Register, *nonce, payload->pubkey, payload->sig)) {
    return replyError(connection, request.id, E::badSignature, "the signature does not verify");
  }

  std::optional<std::string> keyDeviceId;
  for (const auto &[id, device] : devices_) {
    if (device.canonical == *canonical) keyDeviceId = id;
  }
  std::string deviceId;
  const std::optional<std::string> preferred = payload->preferredDeviceId;
  // The preferred ID is granted if it is well formed and either free, already this key's, or
  // backed by a certificate for it. Otherwise the key keeps the ID it had, and failing that gets a
  // new one. Example: a key known as A asks for B, which another key owns. Without a certificate
  // it stays A; with one it takes over B's record and A is erased.
  if (preferred && DeviceID::isStrict(*preferred)) {
    const auto owner = devices_.find(*preferred);
    const bool certified = payload->idCert && key_->isCertificateFor(*payload->idCert, *preferred);
    if (certified || owner == devices_.end() || owner->second.canonical == *canonical) deviceId = *preferred;
  }
  if (deviceId.empty() && keyDeviceId) deviceId = *keyDeviceId;
  if (deviceId.empty()) deviceId = newDeviceId();

  // Tells whether the key was known, not whether the ID stayed the same; it is true as well for a
  // key that moves to another ID.
  const bool existing = keyDeviceId.has_value();
  if (keyDeviceId && *keyDeviceId != deviceId) eraseDevice(*keyDeviceId);  // one ID per key
  storeDevice(deviceId, payload->pubkey, *canonical, payload->label.value_or(""));

  // Needs the record that storeDevice() has just written, so the two calls cannot change places.
  authenticated(connection, deviceId);
  if (challengeBeforeRegisterOK_) sendChallenge(connection);
  reply(connection, request, M::registerOK,
        {{"deviceId", deviceId}, {"existing", existing}, {"idCert", key_->certificateFor(deviceId)}});
  // Registering used up the nonce, and the hello that must follow needs a new one. The flag only
  // decides whether the challenge goes before or after the reply.
  if (!challengeBeforeRegisterOK_) sendChallenge(connection);
}

void TestService::handleHello(int connection, const Envelope &request) {
  const auto payload = payloadOf<HelloPayload>(request);
  if (!payload) return replyError(connection, request.id, E::badRequest, "hello needs deviceId, pubkey, sig, role");
  if (failedByHook(connection, request, M::helloOK)) return;
  Connection &state = connections_.at(connection);
  const auto nonce = std::exchange(state.nonce, std::nullopt);
  if (!nonce || !verifies(fh_identity::signing::SigningPurpose::Hello, *nonce, payload->pubkey, payload->sig)) {
    return replyError(connection, request.id, E::badSignature, "the signature does not verify");
  }
  const auto device = devices_.find(payload->deviceId);
  if (device == devices_.end()) {
    replyError(connection, request.id, E::unknownDevice, "no device has this Device ID");
    // The one refusal here that brings a new challenge, so the client can register on the same
    // connection.
    return sendChallenge(connection);
  }
  // The signature was checked against the key in the message itself, which proves only that the
  // sender owns that key. This comparison ties the key to the device.
  if (canonicalKey(payload->pubkey) != device->second.canonical) {
    return replyError(connection, request.id, E::badSignature, "this key is not the registered one");
  }
  if (payload->role != "host" && payload->role != "controller") {
    return replyError(connection, request.id, E::badRequest, "role must be host or controller");
  }
  const std::string &deviceId = payload->deviceId;
  if (const auto holder = online_.find(deviceId); holder != online_.end() && holder->second != connection) {
    if (refuseNextDisplacingHello_) {
      refuseNextDisplacingHello_ = false;
      return replyError(connection, request.id, E::displaced, "another connection holds this Device ID");
    }
    const int older = holder->second;
    if (auto olderState = connections_.find(older); olderState != connections_.end()) {
      olderState->second.deviceId.reset();  // its close must not take the new holder offline
    }
    // The error must go out before the close, since nothing can be sent afterwards.
    replyError(older, std::nullopt, E::displaced, "another connection now uses this Device ID");
    closeConnection(older, 1000);
  }
  authenticated(connection, deviceId);
  // onFrame() has already counted this frame, but without `keep`; from here the connection holds
  // its place at the cap until its first heartbeats arrive.
  heard(connection, true);
  state.deviceId = deviceId;
  state.role = payload->role;
  // Read before online_ is changed. When a new connection displaces an older one the device was
  // online throughout, so its start time stays and watchers are told nothing.
  const bool wasOnline = online_.contains(deviceId);
  online_[deviceId] = connection;
  if (!wasOnline) onlineSince_[deviceId] = nowMs();

  nlohmann::json ok{{"deviceId", deviceId},
                    {"serverTime", nowMs()},
                    {"iceServers", ICEServerSpec::encodeList(options_.iceServers)},
                    {"heartbeatSec", options_.heartbeatSec},
                    {"offlineAfterSec", options_.offlineAfterSec},
                    {"sessionTokenTtlSec", options_.sessionTokenTtlSec},
                    {"idCert", key_->certificateFor(deviceId)}};
  // Lets a client that comes back learn which session it can resume.
  if (const auto session = activeSessionOf(deviceId)) ok["activeSessionId"] = *session;
  reply(connection, request, M::helloOK, ok);
  if (!wasOnline) pushPresence(deviceId);
}

void TestService::handleWatch(int connection, const Envelope &request, bool watch) {
  const auto payload = payloadOf<DeviceIDPayload>(request);
  if (!payload) return replyError(connection, request.id, E::badRequest, "watch needs a deviceId");
  const std::string_view replyType = watch ? M::watchOK : M::unwatchOK;
  if (failedByHook(connection, request, replyType)) return;
  if (watch) {
    // The ID need not belong to a known device, so a client can watch for one that registers
    // later.
    watching_[connection].insert(payload->deviceId);
  } else {
    watching_[connection].erase(payload->deviceId);
  }
  reply(connection, request, replyType, nlohmann::json::object());
  // pushPresence() reports changes only, so a new watcher is sent the present state at once.
  // `since` is the time of the last change in either direction, or 0 when none is recorded.
  if (watch) {
    const bool online = online_.contains(payload->deviceId);
    const auto since = onlineSince_.find(payload->deviceId);
    send(connection, M::presence, std::nullopt,
         {{"deviceId", payload->deviceId},
          {"online", online},
          {"since", since == onlineSince_.end() ? 0 : since->second}});
  }
}

void TestService::handleConnectRequest(int connection, const Envelope &request) {
  const Connection &state = connections_.at(connection);
  if (state.role != "controller") return replyError(connection, request.id, E::forbidden, "only a controller connects");
  // Comes before the payload is read, so while a limit is set even a malformed request from a
  // controller is answered as rate limited.
  if (connectRateLimit_) {
    return replyError(connection, request.id, E::rateLimited, "too many connection requests", *connectRateLimit_);
  }
  const auto payload = payloadOf<ConnectReqPayload>(request);
  if (!payload) return replyError(connection, request.id, E::badRequest, "connect_req needs a deviceId");
  const std::string &hostId = payload->deviceId;
  const std::string &controllerId = *state.deviceId;
  if (hostId == controllerId) return replyError(connection, request.id, E::selfConnect, "this is your own Device ID");
  if (!devices_.contains(hostId)) return replyError(connection, request.id, E::unknownDevice, "no such computer");
  const auto host = online_.find(hostId);
  if (host == online_.end()) return replyError(connection, request.id, E::offline, "the computer is offline");
  if (activeSessionOf(hostId)) return replyError(connection, request.id, E::busy, "the computer is in a session");
  // Placed after the checks: a forced failure replaces only an answer that would have been a
  // success, and no session is created.
  if (failedByHook(connection, request, M::connectOK)) return;

  Session session;
  session.id = hex(randomBytes(16));
  // Each side gets a token of its own, so neither can resume in the other's place.
  session.host = Member{hostId, newToken(), host->second};
  session.controller = Member{controllerId, newToken(), connection};
  // The lifetime is in seconds and the clock in milliseconds: 3600 s adds 3,600,000.
  session.expiresAt = nowMs() + options_.sessionTokenTtlSec * 1000;
  const Session &stored = sessions_[session.id] = session;

  reply(connection, request, M::connectOK, grantJson(stored, stored.controller));
  // Sent whatever a hook does to the controller's reply, so the host learns of the session even
  // when that reply is dropped or delayed.
  send(host->second, M::sessionStart, std::nullopt, grantJson(stored, stored.host));
  if (!options_.turnServers.empty()) {
    const nlohmann::json servers{{"sessionId", stored.id},
                                 {"iceServers", ICEServerSpec::encodeList(options_.turnServers)}};
    send(connection, M::iceServers, std::nullopt, servers);
    send(host->second, M::iceServers, std::nullopt, servers);
  }
}

// The two sides get the same grant except for the token, which is that of `member`. A public key
// is left out when its device is no longer stored.
nlohmann::json TestService::grantJson(const Session &session, const Member &member) const {
  nlohmann::json grant{{"sessionId", session.id},
                       {"sessionToken", member.token},
                       {"expiresAt", session.expiresAt},
                       {"ttlSec", options_.sessionTokenTtlSec},
                       {"hostDeviceId", session.host.deviceId},
                       {"controllerDeviceId", session.controller.deviceId}};
  if (const auto host = devices_.find(session.host.deviceId); host != devices_.end()) {
    grant["hostPubkey"] = host->second.pubkey;
  }
  if (const auto controller = devices_.find(session.controller.deviceId); controller != devices_.end()) {
    grant["controllerPubkey"] = controller->second.pubkey;
  }
  if (!options_.iceServers.empty()) grant["iceServers"] = ICEServerSpec::encodeList(options_.iceServers);
  return grant;
}

void TestService::handleRelay(int connection, const Envelope &request, std::string_view rawFrame) {
  const std::string &deviceId = *connections_.at(connection).deviceId;
  const auto payload = nlohmann::json::parse(request.payload, nullptr, false);
  const auto sessionId = payload.is_object() ? payload.find("sessionId") : payload.end();
  if (!payload.is_object() || sessionId == payload.end() || !sessionId->is_string()) {
    return replyError(connection, request.id, E::badRequest, "a relayed message names its session");
  }
  Session *session = sessionOf(sessionId->get<std::string>());
  Member *member = session != nullptr ? memberOf(*session, deviceId) : nullptr;
  // A sender outside the session gets the same answer as for a session that does not exist.
  if (member == nullptr) return replyError(connection, request.id, E::noSession, "no such session");
  Member &peer = peerOf(*session, *member);
  const bool bye = request.type == M::bye;
  if (!peer.connection) {
    // A bye ends the session even with nobody there to receive it; the other types leave it in
    // place for the peer to resume.
    if (bye) sessions_.erase(session->id);
    return replyError(connection, request.id, E::peerOffline, "the other computer is not connected");
  }
  // The received payload text goes on unchanged, in a frame of the service's own.
  if (const auto drop = relayDrops_.find(request.type); drop != relayDrops_.end() && drop->second > 0) {
    // Counts down per type: a count of 2 swallows the next two such messages, and the sender gets
    // no error for them.
    --drop->second;
    if (bye) sessions_.erase(session->id);
    return;
  }
  // Cut from the received text because writing the parsed value again would sort its keys and
  // could spell its numbers differently.
  std::string payloadText(RawFrame::memberText(rawFrame, "payload").value_or("{}"));
  if (stripMacFromNextSDP_ && request.type == M::sdp) {
    stripMacFromNextSDP_ = false;
    auto stripped = payload;
    stripped.erase("mac");
    payloadText = stripped.dump();
  }
  // The type needs no escaping, as handle() passes only four fixed types here. The frame has no
  // ID, so the peer has nothing to reply to.
  std::string frame = "{\"payload\":" + payloadText + ",\"ts\":" + std::to_string(nowMs()) + ",\"type\":\"" +
                      request.type + "\",\"v\":5}";
  sendText(*peer.connection, frame);
  // Must stay last, because `member` and `peer` point into the session that this erases.
  if (bye) sessions_.erase(session->id);
}

void TestService::handleResume(int connection, const Envelope &request, bool renew) {
  const auto payload = payloadOf<ResumePayload>(request);
  if (!payload) return replyError(connection, request.id, E::badRequest, "needs sessionId and sessionToken");
  const std::string_view replyType = renew ? M::renewOK : M::resumeOK;
  if (failedByHook(connection, request, replyType)) return;
  const std::string &deviceId = *connections_.at(connection).deviceId;
  Session *session = sessionOf(payload->sessionId);
  Member *member = session != nullptr ? memberOf(*session, deviceId) : nullptr;
  if (member == nullptr) return replyError(connection, request.id, E::noSession, "no such session");
  if (member->token != payload->sessionToken) {
    return replyError(connection, request.id, E::badToken, "the session token is not valid");
  }
  // A token works once: each resume or renew replaces it and moves the member to this connection.
  // If a hook drops the reply, the client is left with the old token and its next try is refused
  // as a bad token.
  member->token = newToken();
  member->connection = connection;
  session->expiresAt = nowMs() + options_.sessionTokenTtlSec * 1000;
  Member &peer = peerOf(*session, *member);
  nlohmann::json ok{{"sessionId", session->id},
                    {"sessionToken", member->token},
                    {"expiresAt", session->expiresAt},
                    {"ttlSec", options_.sessionTokenTtlSec}};
  // A renewal ends here with fresh relay servers; only a resume reports on the peer and tells the
  // peer that this side is back.
  if (renew) {
    if (!options_.turnServers.empty()) ok["iceServers"] = ICEServerSpec::encodeList(options_.turnServers);
    return reply(connection, request, M::renewOK, ok);
  }
  ok["peerAttached"] = peer.connection.has_value();
  ok["role"] = member == &session->host ? "host" : "controller";
  reply(connection, request, M::resumeOK, ok);
  if (peer.connection)
    send(*peer.connection, M::peerState, std::nullopt, {{"sessionId", session->id}, {"attached", true}});
}

// Sending

void TestService::sendChallenge(int connection) {
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  if (challengeMode_ == ChallengeMode::suppressed) return;
  // May run after a delay, so it looks the connection up again and makes the nonce only then. The
  // new nonce replaces any unused one, so only the latest challenge can be answered; until a
  // delayed one is issued, the earlier nonce still counts.
  auto issue = [this, connection] {
    const auto state = connections_.find(connection);
    if (state == connections_.end()) return;
    auto nonce = randomBytes(32);
    state->second.nonce = nonce;
    send(connection, M::challenge, std::nullopt,
         {{"nonce", TolvaneCore::Base64::encode(nonce)}, {"serverTime", nowMs()}});
  };
  if (challengeMode_ == ChallengeMode::delayed) {
    QTimer::singleShot(challengeDelayMs_, this, issue);
  } else {
    issue();
  }
}

// Handlers call this before they change anything. On true the error has been sent and the caller
// must simply return; hooks of the other kinds stay in place for reply().
bool TestService::failedByHook(int connection, const Envelope &request, std::string_view replyType) {
  const auto hook = replyHooks_.find(std::string(replyType));
  if (hook == replyHooks_.end() || hook->second.kind != ReplyHook::Kind::fail) return false;
  const ErrorPayload error = hook->second.error;
  replyHooks_.erase(hook);
  nlohmann::json payload = error.toJson();
  send(connection, M::error, request.id, payload);
  return true;
}

void TestService::reply(int connection, const Envelope &request, std::string_view type, const nlohmann::json &payload) {
  const auto hook = replyHooks_.find(std::string(type));
  if (hook != replyHooks_.end()) {
    const ReplyHook taken = hook->second;
    // Erased before it acts, so a hook affects one reply only.
    replyHooks_.erase(hook);
    switch (taken.kind) {
      case ReplyHook::Kind::drop:
        return;
      case ReplyHook::Kind::delay: {
        // The view may not outlive this call, so the delayed reply carries its own copy of the
        // type.
        const std::string name(type);
        QTimer::singleShot(taken.delayMs, this,
                           [this, connection, re = request.id, name, payload] { send(connection, name, re, payload); });
        return;
      }
      case ReplyHook::Kind::replace:
        return send(connection, type, request.id, taken.payload);
      case ReplyHook::Kind::fail:
        break;  // taken before the request was handled
    }
  }
  send(connection, type, request.id, payload);
}

void TestService::replyError(int connection, const std::optional<std::string> &re, std::string_view code,
                             std::string message, std::optional<std::int64_t> retryAfterSec) {
  // Goes straight to send(), so reply hooks do not touch the service's own error answers.
  send(connection, M::error, re,
       ErrorPayload{std::string(code), std::move(message), retryAfterSec, std::nullopt}.toJson());
}

void TestService::send(int connection, std::string_view type, const std::optional<std::string> &re,
                       const nlohmann::json &payload) {
  const auto frame = Envelope::encodeObject(type, std::nullopt, re, nowMs(), payload);
  // A payload that cannot be encoded is dropped without a word to the client or the caller.
  if (frame) sendText(connection, *frame);
}

// Text frames all leave through here. An unknown or closed connection is ignored, which is why
// delayed senders need no check of their own.
void TestService::sendText(int connection, const std::string &text) {
  const auto found = connections_.find(connection);
  if (found != connections_.end() && found->second.socket) {
    found->second.socket->sendTextMessage(QString::fromStdString(text));
  }
}

void TestService::pushPresence(const std::string &deviceId) {
  // Reads the state from online_, so callers must update online_ and onlineSince_ first.
  const bool online = online_.contains(deviceId);
  const auto since = onlineSince_.find(deviceId);
  const nlohmann::json payload{
      {"deviceId", deviceId}, {"online", online}, {"since", since == onlineSince_.end() ? 0 : since->second}};
  for (const auto &[connection, watched] : watching_) {
    if (watched.contains(deviceId)) send(connection, M::presence, std::nullopt, payload);
  }
}

// State

std::string TestService::newDeviceId() const {
  for (;;) {
    std::string id = DeviceID::generateLocal();
    // Checks the ID but does not reserve it; the caller has to store the device before asking for
    // another.
    if (!devices_.contains(id)) return id;
  }
}

std::string TestService::newToken() {
  // The oldest quarter goes at once when full, so that dropping stays rare.
  if (issuedTokens_.size() >= recordedTokensLimit)
    issuedTokens_.erase(issuedTokens_.begin(), issuedTokens_.begin() + recordedTokensLimit / 4);
  // This list is only a record of what was issued. Resuming compares with the member's own token,
  // so a token dropped from the list still works.
  return issuedTokens_.emplace_back(TolvaneCore::Base64::encode(randomBytes(32)));
}

// The pointer leads into sessions_ and must not be used once the session is erased.
TestService::Session *TestService::sessionOf(const std::string &sessionId) {
  const auto found = sessions_.find(sessionId);
  return found == sessions_.end() ? nullptr : &found->second;
}

TestService::Member *TestService::memberOf(Session &session, const std::string &deviceId) {
  // At most one side can match, because a connect request to one's own ID is refused.
  if (session.host.deviceId == deviceId) return &session.host;
  if (session.controller.deviceId == deviceId) return &session.controller;
  return nullptr;
}

TestService::Member &TestService::peerOf(Session &session, const Member &member) {
  // Compares addresses, so `member` must be the object inside `session`; a copy of the host would
  // give the host back as its own peer.
  return &member == &session.host ? session.controller : session.host;
}

}  // namespace farhand::testservice
