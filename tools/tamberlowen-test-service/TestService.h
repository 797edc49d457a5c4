// A loopback stand-in for the service: on one port of 127.0.0.1, a real WebSocket server (path
// "/ws") that speaks the service's side of the signalling protocol, the account API over HTTP
// (AccountService), the release feed (ReleaseFeed) and the web origin's sign-in and account pages
// (AccountWebPages), for
// integration tests and for running two installations against each other on one machine. The API
// origin and the web origin are both httpOrigin(), as the configuration derives them for a loopback
// address. Test infrastructure, not a product feature.
//
// Lives on the thread that made it (the Qt event loop); every call and every signal is on that
// thread. It verifies device signatures with the shared core's rules, hands out Device IDs and
// their certificates (signed with a key of its own), tracks presence, opens sessions and relays
// "sdp", "ice", "pake" and "bye" between the two members with the payload text unchanged.
//
// A WebSocket message (or frame) over 1 MiB, the cap of an HTTP body, ends its connection with
// close code 1009; a frame that declares more is refused from its header, its payload never held.
// A WebSocket that has not sent a valid "register" or "hello" within Options::http.authenticate
// (20 s) is closed with 1008. One that has is closed with 1001 once it has sent nothing for
// silentLimit() (by default three announced heartbeat intervals, at least 45 s: SilenceRules). At
// the cap of connections (HttpFrontDoor) the one heard from least recently gives way, authenticated
// or not, except one whose "hello" or latest "heartbeat" after it came within two announced
// heartbeat intervals (SilenceRules::keptAtCap): that one is never given up.
//
// What it remembers is bounded, the oldest going first: the registered devices no live connection
// holds (idleDevicesLimit; a device's sessions go with it), the records of closed connections
// (Options::recordedConnections), the session tokens handed out (recordedTokensLimit), the frames
// received (recordedFramesLimit, recordedBytesLimit) and what AccountService keeps.
//
// Choices of this stand-in where a real service may differ: each member of a session gets its own
// session token (resume and renew rotate only the caller's); replies carry "re" and "ts" but no
// "id"; a frame the envelope reader refuses is answered "bad_request" (or "unsupported_version").
// Tokens and nonces never reach a log line.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Protocol/ErrorPayload.h"
#include "FarHandCore/Protocol/ICEServerSpec.h"
#include "HttpFrontDoor.h"
#include "HttpRequest.h"
#include "HttpResponse.h"

class QWebSocket;
class QWebSocketServer;
class QTimer;

namespace farhand::testservice {

class TestServiceKey;
class AccountService;
class AccountWebPages;
class ReleaseFeed;

class TestService : public QObject {
  Q_OBJECT

 public:
  // Closed connections whose records are kept unless Options say otherwise.
  static constexpr std::size_t recordedConnectionsLimit = 4096;

  struct Options {
    std::uint16_t port = 0;  // 0: any free port
    std::int64_t heartbeatSec = 15;
    std::int64_t offlineAfterSec = 0;  // announced; above 0, any connection silent that long is closed
    // How long an authenticated connection may send nothing: none for SilenceRules::defaultLimit
    // of heartbeatSec, zero for no limit.
    std::optional<std::chrono::milliseconds> silentClose;
    // Closed connections whose times and close codes are kept (connectionTimes, closeCodes).
    std::size_t recordedConnections = recordedConnectionsLimit;
    std::int64_t sessionTokenTtlSec = 600;
    std::vector<ICEServerSpec> iceServers;   // handed out in hello_ok and grants
    std::vector<ICEServerSpec> turnServers;  // with credentials: ice_servers and renew_ok only
    std::int64_t accountTokenLifetimeSec = 30 * 24 * 3600;  // device tokens of the account API
    // Time-outs and the cap of every connection; on a WebSocket only `authenticate` (a valid
    // "register" or "hello" within it, or the connection is closed) and the cap.
    HttpFrontDoor::Limits http;
  };
  // Answers an HTTP request the service does not know itself, or gives none.
  using HttpRoute = std::function<std::optional<HttpResponse>(const HttpRequest &)>;

  // One frame as it arrived.
  struct ReceivedFrame {
    int connection;
    std::string text;
    bool binary;
  };

  struct ConnectionTimes {
    std::int64_t openedAtMs = 0;
    std::optional<std::int64_t> closedAtMs;
  };

  explicit TestService(QObject *parent = nullptr);
  explicit TestService(Options options, QObject *parent = nullptr);
  ~TestService() override;

  // Starts listening on 127.0.0.1 at the configured port (or the port of the last listen). False
  // when the port cannot be had.
  bool listen();
  // Stops accepting connections; live connections stay.
  void stopListening();
  bool isListening() const;
  std::uint16_t port() const { return port_; }
  // ws://127.0.0.1:<port>/ws
  QUrl url() const;
  // http://127.0.0.1:<port>: the API origin and the web origin.
  QUrl httpOrigin() const;

  // The account API and its records, for tests to arrange and inspect.
  AccountService &accounts() { return *accounts_; }
  const AccountService &accounts() const { return *accounts_; }
  // The release feed (GET /v1/app/releases/latest): the release a test sets for each track.
  ReleaseFeed &releases() { return *releases_; }
  // Further HTTP answers (tried in the order added, after the account API and pages); a request no
  // route answers is 404 not_found.
  void addHttpRoute(HttpRoute route) { httpRoutes_.push_back(std::move(route)); }

  // Settings, effective for what happens next.
  void setHeartbeatSec(std::int64_t seconds) { options_.heartbeatSec = seconds; }
  void setOfflineAfterSec(std::int64_t seconds) { options_.offlineAfterSec = seconds; }
  void setSilentClose(std::optional<std::chrono::milliseconds> limit) { options_.silentClose = limit; }
  // How long an authenticated connection may now send nothing before it is closed (zero: no limit).
  std::chrono::milliseconds silentLimit() const;
  void setIceServers(std::vector<ICEServerSpec> servers) { options_.iceServers = std::move(servers); }
  void setTurnServers(std::vector<ICEServerSpec> servers) { options_.turnServers = std::move(servers); }
  // connect_req answered "rate_limited" with this retry-after while set.
  void setConnectRateLimit(std::optional<std::int64_t> retryAfterSec) { connectRateLimit_ = retryAfterSec; }

  // Registered devices. At most idleDevicesLimit of them that no live connection holds (by
  // "register" or "hello") are kept: past that, the one unheld the longest is forgotten.
  static constexpr std::size_t idleDevicesLimit = 4096;
  void preloadDevice(const std::string &deviceId, const std::string &pubkey, const std::string &label = "preloaded");
  void forgetDevice(const std::string &deviceId);
  bool isRegistered(const std::string &deviceId) const { return devices_.contains(deviceId); }
  std::string certificateFor(const std::string &deviceId) const;

  // Hooks on the next reply of a type (e.g. "hello_ok"). fail: the request is answered with the
  // error and changes nothing; drop: handled, no reply sent; delay: handled, reply sent later;
  // replacePayload: handled, the reply carries this payload instead.
  void failNextReply(const std::string &replyType, ErrorPayload error);
  void dropNextReply(const std::string &replyType);
  void delayNextReply(const std::string &replyType, int milliseconds);
  void replaceNextReplyPayload(const std::string &replyType, nlohmann::json payload);
  // The next relayed frame of the type ("pake", "sdp", "ice", "bye") is lost on the way: the
  // sender hears nothing and the peer never receives it; everything else happens as usual (a lost
  // "bye" still closes the session). Each call drops `count` more frames of that type.
  void dropNextRelayed(const std::string &type, int count = 1) { relayDrops_[type] += count; }
  // The challenge of new connections and after registration.
  enum class ChallengeMode { immediate, suppressed, delayed };
  void setChallengeMode(ChallengeMode mode, int delayMilliseconds = 0);
  // Sends the post-registration challenge before "register_ok" instead of after it.
  void setChallengeBeforeRegisterOK(bool before) { challengeBeforeRegisterOK_ = before; }
  // The next "hello" for an ID held by a live connection is refused "displaced" (the older
  // connection stays) instead of displacing the older one.
  void refuseNextDisplacingHello() { refuseNextDisplacingHello_ = true; }
  // The next relayed "sdp" reaches the peer without its "mac" member (the rest of the payload is
  // re-encoded as JSON), as a tampering relay would send it.
  void stripMacFromNextSDP() { stripMacFromNextSDP_ = true; }

  // Connections, by the number the service gave them (from 1, in order of arrival).
  std::vector<int> liveConnections() const;
  std::optional<int> connectionOf(const std::string &deviceId) const;
  void pushText(int connection, const std::string &text);
  void pushBinary(int connection, const QByteArray &bytes);
  // Sends a fresh challenge now.
  void pushChallenge(int connection);
  void closeConnection(int connection, int closeCode = 1000);
  void abortConnection(int connection);

  // What happened. The frames are the latest received, oldest first: at most recordedFramesLimit of
  // them and recordedBytesLimit bytes of their text, so that a long run holds no more.
  static constexpr std::size_t recordedFramesLimit = 4096;
  static constexpr std::size_t recordedBytesLimit = 4 * 1024 * 1024;
  std::vector<ReceivedFrame> receivedFrames() const;
  std::vector<ReceivedFrame> receivedFrames(int connection) const;
  // The close code each closed connection reported (its peer's, or ours when we closed it), and
  // when each connection opened and closed: of the live connections and of the latest
  // Options::recordedConnections closed ones.
  const std::map<int, int> &closeCodes() const { return closeCodes_; }
  const std::map<int, ConnectionTimes> &connectionTimes() const { return times_; }
  // The session tokens handed out (grants, resumes and renewals), the latest recordedTokensLimit at
  // most, for tests that look for them where they must not be.
  static constexpr std::size_t recordedTokensLimit = 4096;
  const std::vector<std::string> &issuedSessionTokens() const { return issuedTokens_; }
  bool isOnline(const std::string &deviceId) const { return online_.contains(deviceId); }
  std::optional<std::string> activeSessionOf(const std::string &deviceId) const;

 signals:
  void connectionOpened(int connection);
  void connectionClosed(int connection);
  void frameReceived(int connection, const QString &type);

 private:
  struct Device {
    std::string pubkey;     // as registered
    std::string canonical;  // canonical form, for comparisons
    std::string label;
    int holders = 0;              // live connections that registered it or said hello as it
    std::uint64_t idleSince = 0;  // its place in idleDevices_ while no connection holds it
  };
  struct Connection {
    QPointer<QWebSocket> socket;
    std::optional<std::vector<std::uint8_t>> nonce;  // the outstanding challenge
    std::optional<std::string> deviceId;             // once it said hello
    std::optional<std::string> holds;                // the device it registered or said hello as
    bool authenticated = false;                      // a valid "register" or "hello"
    std::string role;
    QTimer *silenceTimer = nullptr;
  };
  struct Member {
    std::string deviceId;
    std::string token;
    std::optional<int> connection;
  };
  struct Session {
    std::string id;
    Member host;
    Member controller;
    std::int64_t expiresAt = 0;
  };
  struct ReplyHook {
    enum class Kind { fail, drop, delay, replace } kind;
    ErrorPayload error;
    int delayMs = 0;
    nlohmann::json payload;
  };

  void onNewConnection();
  HttpResponse answerHttp(const HttpRequest &request);
  void onFrame(int connection, const std::string &text, bool binary);
  void onDisconnected(int connection);
  void handle(int connection, const Envelope &request, std::string_view rawFrame);

  void handleRegister(int connection, const Envelope &request);
  void handleHello(int connection, const Envelope &request);
  void handleWatch(int connection, const Envelope &request, bool watch);
  void handleConnectRequest(int connection, const Envelope &request);
  void handleRelay(int connection, const Envelope &request, std::string_view rawFrame);
  void handleResume(int connection, const Envelope &request, bool renew);

  void sendChallenge(int connection);
  void send(int connection, std::string_view type, const std::optional<std::string> &re, const nlohmann::json &payload);
  void reply(int connection, const Envelope &request, std::string_view type, const nlohmann::json &payload);
  void replyError(int connection, const std::optional<std::string> &re, std::string_view code, std::string message,
                  std::optional<std::int64_t> retryAfterSec = std::nullopt);
  // Takes the fail hook of the reply type, when one is set, and answers with it.
  bool failedByHook(int connection, const Envelope &request, std::string_view replyType);
  void sendText(int connection, const std::string &text);
  void pushPresence(const std::string &deviceId);
  // A frame came: the silence timer starts again and the front door hears of it; with `keep` (a
  // "hello", or a "heartbeat" after one) the cap does not give the connection up for a while
  // (SilenceRules::keptAtCap).
  void heard(int connection, bool keep);
  // (Re)starts the connection's silence timer for the limit that applies to it now.
  void armSilenceTimer(Connection &connection);
  // A valid "register" or "hello" for `deviceId`: the front door's deadline ends, the silence
  // limit applies, and the connection holds the device.
  void authenticated(int connection, const std::string &deviceId);

  // Devices, with the bound on those no connection holds.
  void storeDevice(const std::string &deviceId, const std::string &pubkey, const std::string &canonical,
                   const std::string &label);
  void eraseDevice(const std::string &deviceId);
  void release(Connection &connection);
  void markIdle(const std::string &deviceId, Device &device);
  void recordClosed(int connection);

  std::string newDeviceId() const;
  std::string newToken();
  Session *sessionOf(const std::string &sessionId);
  Member *memberOf(Session &session, const std::string &deviceId);
  Member &peerOf(Session &session, const Member &member);
  nlohmann::json grantJson(const Session &session, const Member &member) const;

  Options options_;
  std::unique_ptr<TestServiceKey> key_;
  QWebSocketServer *server_ = nullptr;
  HttpFrontDoor *frontDoor_ = nullptr;
  std::unique_ptr<AccountService> accounts_;
  std::unique_ptr<AccountWebPages> webPages_;
  std::unique_ptr<ReleaseFeed> releases_;
  std::vector<HttpRoute> httpRoutes_;
  std::uint16_t port_ = 0;
  int nextConnection_ = 1;
  std::map<int, Connection> connections_;
  std::map<std::string, Device> devices_;
  std::map<std::string, int> online_;                // deviceId -> connection
  std::map<std::string, std::int64_t> onlineSince_;  // deviceId -> ms since 1970
  std::map<int, std::set<std::string>> watching_;    // connection -> watched IDs
  std::map<std::string, Session> sessions_;
  std::map<std::string, ReplyHook> replyHooks_;
  std::map<std::string, int> relayDrops_;  // relayed type -> frames still to drop
  std::optional<std::int64_t> connectRateLimit_;
  ChallengeMode challengeMode_ = ChallengeMode::immediate;
  int challengeDelayMs_ = 0;
  bool challengeBeforeRegisterOK_ = false;
  bool refuseNextDisplacingHello_ = false;
  bool stripMacFromNextSDP_ = false;
  std::deque<ReceivedFrame> received_;  // within the two limits above
  std::size_t receivedBytes_ = 0;       // of their text
  std::vector<std::string> issuedTokens_;
  std::map<int, int> closeCodes_;
  std::map<int, ConnectionTimes> times_;
  std::deque<int> closedConnections_;                 // whose records are kept, oldest first
  std::map<std::uint64_t, std::string> idleDevices_;  // devices no connection holds, by Device::idleSince
  std::uint64_t nextIdleSince_ = 1;
};

}  // namespace farhand::testservice
