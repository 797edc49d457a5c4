// This installation's one client of the service's signalling WebSocket. It proves the device key on
// every connection (registering first when the service has not confirmed the Device ID), heartbeats,
// re-announces its presence watches, matches replies to requests, hands every other frame to its
// delegate, and reconnects with back-off until stopped. Lives on the main thread.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FarHandCore/Config/FHConfig.h"
#include "FarHandCore/Identity/AccessCodeSink.h"
#include "FarHandCore/Protocol/ByePayload.h"
#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Protocol/HelloOKPayload.h"
#include "FarHandCore/Protocol/ICEServerSpec.h"
#include "FarHandCore/Protocol/OptionalError.h"
#include "FarHandCore/Protocol/RenewOKPayload.h"
#include "FarHandCore/Protocol/ResumeOKPayload.h"
#include "FarHandCore/Protocol/SessionGrantPayload.h"
#include "FarHandCore/Signaling/ConnectRateGate.h"
#include "FarHandCore/Signaling/HostKeyAdmission.h"
#include "FarHandCore/Signaling/ReconnectBackoff.h"
#include "FarHandCore/Signaling/SignalingClientDelegate.h"
#include "FarHandCore/Signaling/SignalingFailure.h"
#include "FarHandCore/Signaling/SignalingFrameTrace.h"
#include "FarHandCore/Signaling/SignalingIdentity.h"
#include "FarHandCore/Signaling/SignalingState.h"
#include "FarHandCore/Threading/LifetimeGuard.h"
#include "TolvaneCore/PakeMessage.h"
#include "TolvaneCore/SdpSignature.h"
#include "TolvaneCore/SessionRole.h"
#include "TolvaneCore/SigningPurpose.h"

class QWebSocket;

namespace farhand {

class SignalingClient : public QObject, public AccessCodeSink {
  Q_OBJECT

 public:
  static constexpr qint64 maximumMessageBytes = 262'144;
  static constexpr const char *displacedSentence =
      "Tamberlowen is open on another computer using this Device ID. Only one can be reachable at a time.";

  using Clock = ConnectRateGate::Clock;
  using Random = std::function<double()>;  // a uniform draw from [0, 1)
  using FrameTracer = std::function<void(const SignalingFrameTrace &)>;

  // `identity` and `hostKeys` must outlive the client. The configuration must hold
  // 0 < backoffMinimum <= backoffMaximum; anything else stops the process.
  SignalingClient(FHConfig config, SignalingIdentity &identity, HostKeyAdmission &hostKeys,
                  TolvaneCore::SessionRole role, QObject *parent = nullptr);
  ~SignalingClient() override;

  const FHConfig &config() const { return config_; }
  const SignalingState &state() const { return state_; }
  TolvaneCore::SessionRole role() const { return role_; }
  void setRole(TolvaneCore::SessionRole role) { role_ = role; }
  // Held weakly: the owner clears it before it goes away.
  void setDelegate(SignalingClientDelegate *delegate) { delegate_ = delegate; }
  SignalingClientDelegate *delegate() const { return delegate_; }
  void setFrameTracer(FrameTracer tracer) { tracer_ = std::move(tracer); }
  void setRandom(Random random) { random_ = std::move(random); }

  const std::optional<HelloOKPayload> &lastHelloOK() const { return lastHelloOK_; }
  const std::set<std::string> &watchedDeviceIDs() const { return watchedDeviceIDs_; }
  const ReconnectBackoff &backoff() const { return backoff_; }

  void start();
  void stop(const std::string &reason);

  // Requests and fire-and-forget frames (ids "c-N", numbered for the client's whole life).
  // `expect` is the one reply type that answers (besides "error").
  QCoro::Task<SignalingResult<Envelope>> request(std::string type, nlohmann::json payload, std::string expect,
                                                 std::optional<double> timeoutSeconds = std::nullopt);
  OptionalError<SignalingFailure> sendFireAndForget(std::string_view type, const nlohmann::json &payload);

  // Operations on a running client.
  QCoro::Task<OptionalError<SignalingFailure>> watch(std::string deviceID);
  QCoro::Task<OptionalError<SignalingFailure>> unwatch(std::string deviceID);
  QCoro::Task<SignalingResult<SessionGrantPayload>> connectRequest(std::string deviceID,
                                                                   Clock::time_point now = Clock::now());
  QCoro::Task<SignalingResult<ResumeOKPayload>> resume(std::string sessionID, std::string sessionToken);
  QCoro::Task<SignalingResult<RenewOKPayload>> renew(std::string sessionID, std::string sessionToken);
  // Asks whether the service answers now: a "heartbeat" sent as a request, whose "heartbeat_ok"
  // (or any "error" reply) is awaited for at most `timeoutSeconds`. Nothing when the service
  // answered; otherwise the failure: timedOut when it stayed silent, notConnected or socketClosed
  // when the link is down or went down meanwhile. Unlike the regular heartbeat, which is sent
  // without waiting and whose reply is never read, this one waits for its reply: it is how a
  // caller tells a service that stopped answering from a link that is merely quiet.
  QCoro::Task<OptionalError<SignalingFailure>> probe(double timeoutSeconds);
  // Written to the socket at once (flushed), not on a later turn of the event loop.
  OptionalError<SignalingFailure> sendBye(const std::string &sessionID, std::string_view reason,
                                          std::optional<bool> relayUsed = std::nullopt,
                                          std::optional<std::int64_t> bytesRelayed = std::nullopt);
  OptionalError<SignalingFailure> sendSDP(const std::string &sessionID, const std::string &type, const std::string &sdp,
                                          bool restart, const std::optional<TolvaneCore::SdpSignature> &signature);
  OptionalError<SignalingFailure> sendICE(const std::string &sessionID, const std::string &candidate,
                                          const std::optional<std::string> &sdpMid,
                                          std::optional<std::int64_t> sdpMLineIndex);
  OptionalError<SignalingFailure> sendPake(const std::string &sessionID, const TolvaneCore::PakeMessage &message);
  QCoro::Task<OptionalError<SignalingFailure>> refreshCode();
  QCoro::Task<farhand::OptionalError<AccessCodeSink::Failure>> accessCodeDidChange(std::string deviceID) override;
  // Drops the socket as a network loss would; the client reconnects after its back-off.
  void simulateSocketLoss();

  void adoptSessionICEServers(std::vector<ICEServerSpec> servers, std::string sessionID);
  void dropSessionICEServers() { sessionICE_.reset(); }
  std::vector<ICEServerSpec> iceServers(const std::optional<std::string> &sessionID) const;
  std::vector<ICEServerSpec> iceServers() const;
  bool holdsSessionICECredentials() const;
  std::optional<Clock::time_point> connectAllowedAfter() const { return connectAllowedAfter_; }

 signals:
  void stateChanged();

 private:
  struct Connection;
  struct WaitSlot;
  struct Waiter {
    std::int64_t token;
    std::optional<std::string> re;
    std::set<std::string> types;
    std::shared_ptr<WaitSlot> slot;
  };
  class WaitAwaiter;

  void setState(SignalingState state);
  void openConnection();
  void endConnection(const std::shared_ptr<Connection> &connection, SignalingFailure error);
  void teardown(Connection &connection, bool abortSocket);
  void scheduleRetry(const SignalingFailure &error);
  void closeSocket();
  void failAllWaiters(const SignalingFailure &error);
  void route(const std::shared_ptr<Connection> &connection, const QByteArray &bytes);
  std::optional<std::size_t> matchingWaiterIndex(const Envelope &frame) const;
  std::shared_ptr<WaitSlot> registerWait(std::optional<std::string> re, std::set<std::string> types, double timeout,
                                         std::string what);
  void timeOutWaiter(std::int64_t token, const std::string &what);
  std::string nextID() { return "c-" + std::to_string(++messageCounter_); }
  OptionalError<SignalingFailure> write(const std::string &frame, std::string_view type, const std::string &id);

  QCoro::Task<> drive(std::shared_ptr<Connection> connection);
  QCoro::Task<SignalingResult<HelloOKPayload>> handshake(std::shared_ptr<Connection> connection);
  QCoro::Task<SignalingResult<std::string>> nextChallengeNonce(std::string what);
  QCoro::Task<SignalingResult<std::string>> registerDevice(std::string nonce, bool afterUnknownDevice);
  QCoro::Task<SignalingResult<HelloOKPayload>> hello(std::string nonce);
  SignalingResult<std::string> signature(TolvaneCore::SigningPurpose purpose, const std::string &nonce);
  void startHeartbeat(const std::shared_ptr<Connection> &connection);
  QCoro::Task<> announcePendingAccessCode();

  FHConfig config_;
  SignalingIdentity &identity_;
  HostKeyAdmission &hostKeys_;
  TolvaneCore::SessionRole role_;
  SignalingClientDelegate *delegate_ = nullptr;
  FrameTracer tracer_;
  Random random_;

  SignalingState state_ = SignalingState::idle();
  std::optional<HelloOKPayload> lastHelloOK_;
  std::set<std::string> watchedDeviceIDs_;
  std::optional<std::pair<std::string, std::vector<ICEServerSpec>>> sessionICE_;
  std::optional<Clock::time_point> connectAllowedAfter_;
  ReconnectBackoff backoff_;

  bool started_ = false;                    // the supervisor is running (stays set after "displaced")
  std::shared_ptr<Connection> connection_;  // the current connection, while one runs
  QTimer retryTimer_;
  std::int64_t messageCounter_ = 0;
  std::vector<Waiter> waiters_;
  std::int64_t waiterCounter_ = 0;
  std::optional<Envelope> unclaimedChallenge_;
  LifetimeGuard alive_;
};

}  // namespace farhand
