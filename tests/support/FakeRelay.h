// A scripted signalling service for two session coordinators in one test: a host and a controller
// endpoint, each standing in for the coordinator's signalling client. A connect request to the
// host's Device ID opens a session (the controller gets the grant, the host "session_start"), and
// the relayed frames ("pake", "sdp", "ice", "bye") reach the other endpoint's coordinator on a
// later turn of the event loop, as they would over a socket. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Protocol/HelloOKPayload.h"
#include "FarHandCore/Protocol/SDPPayload.h"
#include "FarHandCore/Signaling/CoordinatorSignaling.h"
#include "FarHandCore/Threading/LifetimeGuard.h"

namespace farhand::testing {

// A send method of an endpoint builds the payload and passes it to relay(), which logs it and may
// drop it; deliver() then hands it to the other side's delegate from a timer. The relay and its
// endpoints point at each other without owning, once the endpoints are taken. Whichever goes first
// clears the other's pointer, so they can be destroyed in either order, and both sides test for
// null before use.
class FakeRelay {
 public:
  // Identity of one side, copied into the grants; the host's deviceID is also what a connect
  // request must name.
  struct Member {
    std::string deviceID;
    std::string pubkey;
  };

  // One class plays both sides: isHost_ picks the identity to announce, the slot in the relay and
  // the direction of sent frames.
  class Endpoint final : public CoordinatorSignaling {
   public:
    Endpoint(FakeRelay &relay, bool isHost) : relay_(&relay), isHost_(isHost) {}
    ~Endpoint() override;

    void setDelegate(CoordinatorSignalingDelegate *delegate) override { delegate_ = delegate; }
    const SignalingState &state() const override { return state_; }
    void start() override;
    bool isStarted() const override { return started_; }
    void stop(const std::string &reason) override;
    void dropSocket() override {}

    QCoro::Task<SignalingResult<SessionGrantPayload>> connectRequest(std::string deviceID) override;
    QCoro::Task<SignalingResult<ResumeOKPayload>> resume(std::string sessionID, std::string sessionToken) override;
    QCoro::Task<SignalingResult<RenewOKPayload>> renew(std::string sessionID, std::string sessionToken) override;
    QCoro::Task<OptionalError<SignalingFailure>> watch(std::string deviceID) override;
    QCoro::Task<OptionalError<SignalingFailure>> unwatch(std::string deviceID) override;
    // The scripted service answers at once while the relay exists.
    QCoro::Task<OptionalError<SignalingFailure>> probeService(std::chrono::milliseconds bound) override;

    OptionalError<SignalingFailure> sendBye(const std::string &sessionID, const std::string &reason,
                                            std::optional<bool> relayUsed,
                                            std::optional<std::int64_t> bytesRelayed) override;
    OptionalError<SignalingFailure> sendPake(const std::string &sessionID,
                                             const TolvaneCore::PakeMessage &message) override;
    OptionalError<SignalingFailure> sendSDP(const std::string &sessionID, const std::string &type,
                                            const std::string &sdp, bool restart,
                                            const std::optional<TolvaneCore::SdpSignature> &signature) override;
    OptionalError<SignalingFailure> sendICE(const std::string &sessionID, const std::string &candidate,
                                            const std::optional<std::string> &sdpMid,
                                            std::optional<std::int64_t> sdpMLineIndex) override;

    void adoptSessionICEServers(std::vector<ICEServerSpec>, std::string) override {}
    void dropSessionICEServers() override {}
    // No servers are handed out, whatever adoptSessionICEServers() was given.
    std::vector<ICEServerSpec> iceServers(const std::optional<std::string> &) const override { return {}; }
    AccessCodeSink *accessCodeSink() override { return nullptr; }

    CoordinatorSignalingDelegate *delegate() const { return delegate_; }

   private:
    // Lets the relay read delegate_ on delivery and clear relay_ when it is destroyed.
    friend class FakeRelay;
    // Null once the relay is gone; the send methods and probeService() then fail with "not
    // connected".
    FakeRelay *relay_;
    bool isHost_;
    // Looked up when a frame arrives, not when it is sent, so a delegate set in between still gets
    // it. With none set, the frame is lost.
    CoordinatorSignalingDelegate *delegate_ = nullptr;
    SignalingState state_ = SignalingState::idle();
    bool started_ = false;
  };

  FakeRelay(Member host, Member controller);
  ~FakeRelay();

  // The endpoints to hand to the coordinators; each may be taken once.
  std::unique_ptr<CoordinatorSignaling> takeHostEndpoint();
  std::unique_ptr<CoordinatorSignaling> takeControllerEndpoint();

  // Checks the grant before the controller gets it, as the signalling client checks host keys; a
  // refusal fails the connect request with it.
  std::function<OptionalError<WireError>(const SessionGrantPayload &)> admitGrant;

  // The next relayed frame of that type is lost on the way.
  void dropNext(const std::string &type) { ++drops_[type]; }
  // Every relayed frame so far, as (sender is host, type, payload) in sending order.
  struct Relayed {
    // The sender, not the receiver: true for frames the host sent.
    bool fromHost;
    std::string type;
    nlohmann::json payload;
  };
  const std::vector<Relayed> &relayed() const { return relayed_; }
  std::vector<std::string> byeReasons(bool fromHost) const;

 private:
  void relay(bool fromHost, const std::string &type, nlohmann::json payload);
  void deliver(bool toHost, Envelope envelope);

  Member host_;
  Member controller_;
  // Where deliver() finds its target, whether or not the endpoint has been taken. The endpoint's
  // destructor resets it to null.
  Endpoint *hostEndpoint_ = nullptr;
  Endpoint *controllerEndpoint_ = nullptr;
  // Holds the endpoint until it is taken. The owners must stay declared after the raw pointers:
  // members are destroyed in reverse order, and an untaken endpoint's destructor still writes to
  // its raw pointer.
  std::unique_ptr<Endpoint> hostOwned_;
  std::unique_ptr<Endpoint> controllerOwned_;
  // Frames still to lose, counted by type alone: a dropNext("ice") takes the next "ice" frame from
  // either side.
  std::map<std::string, int> drops_;
  std::vector<Relayed> relayed_;
  int sessions_ = 0;
  // Its tokens tell timers still pending that the relay has been destroyed.
  LifetimeGuard alive_;
};

// Wall-clock milliseconds, used for envelope times, the hello's server time and grant expiry
// alike, so these can be compared.
inline std::int64_t relayNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

inline SignalingFailure relayClosed() { return SignalingFailure(SignalingFailure::External{"not connected"}); }

inline FakeRelay::FakeRelay(Member host, Member controller)
    : host_(std::move(host)), controller_(std::move(controller)) {
  hostOwned_ = std::make_unique<Endpoint>(*this, true);
  controllerOwned_ = std::make_unique<Endpoint>(*this, false);
  hostEndpoint_ = hostOwned_.get();
  controllerEndpoint_ = controllerOwned_.get();
}

inline FakeRelay::~FakeRelay() {
  // Must come before anything is torn down, so a delivery still queued stops at its token check.
  alive_.end();
  // Only a taken endpoint outlives the relay and needs its pointer cleared; an untaken one is
  // destroyed with the relay's members and may still use it.
  if (hostEndpoint_ != nullptr && !hostOwned_) hostEndpoint_->relay_ = nullptr;
  if (controllerEndpoint_ != nullptr && !controllerOwned_) controllerEndpoint_->relay_ = nullptr;
}

// The move leaves the owner null, which is how the destructor knows the endpoint lives elsewhere,
// while the raw pointer keeps delivering to it. A second take returns null.
inline std::unique_ptr<CoordinatorSignaling> FakeRelay::takeHostEndpoint() { return std::move(hostOwned_); }
inline std::unique_ptr<CoordinatorSignaling> FakeRelay::takeControllerEndpoint() { return std::move(controllerOwned_); }

inline std::vector<std::string> FakeRelay::byeReasons(bool fromHost) const {
  std::vector<std::string> reasons;
  for (const auto &frame : relayed_) {
    // Includes byes that were dropped on the way, as relay() logs before it drops. sendBye()
    // always sets "reason", so at() finds it.
    if (frame.type == "bye" && frame.fromHost == fromHost) reasons.push_back(frame.payload.at("reason"));
  }
  return reasons;
}

inline void FakeRelay::relay(bool fromHost, const std::string &type, nlohmann::json payload) {
  // Logged before the drop check, so relayed() shows what was sent, not what arrived.
  relayed_.push_back({fromHost, type, payload});
  // After two dropNext("ice") calls the count is 2: the next two "ice" frames are logged but not
  // delivered, and the third gets through.
  if (auto drop = drops_.find(type); drop != drops_.end() && drop->second > 0) {
    --drop->second;
    return;
  }
  // The payload travels as JSON text, so the receiver has to parse it as it would a real frame.
  deliver(!fromHost, Envelope(type, std::nullopt, std::nullopt, relayNowMs(), payload.dump()));
}

inline void FakeRelay::deliver(bool toHost, Envelope envelope) {
  // A later turn of the event loop, as a frame from a socket would arrive.
  QTimer::singleShot(0, [this, alive = alive_.token(), toHost, envelope = std::move(envelope)] {
    // Has to be the first test: after the relay's destruction `this` dangles, and reading any
    // member would be invalid.
    if (!alive) return;
    // Resolved only now, so a frame to an endpoint destroyed since the send is silently lost.
    Endpoint *target = toHost ? hostEndpoint_ : controllerEndpoint_;
    if (target != nullptr && target->delegate_ != nullptr) target->delegate_->signalingDidReceive(envelope);
  });
}

inline FakeRelay::Endpoint::~Endpoint() {
  // With the relay gone there is no slot left to clear.
  if (relay_ == nullptr) return;
  (isHost_ ? relay_->hostEndpoint_ : relay_->controllerEndpoint_) = nullptr;
}

inline void FakeRelay::Endpoint::start() {
  // A second start() does nothing, so the delegate isn't told twice; after stop() it runs again.
  if (started_ || relay_ == nullptr) return;
  started_ = true;
  const auto &self = isHost_ ? relay_->host_ : relay_->controller_;
  // Set before the delegate is called, so a delegate that asks state() in the callback sees the
  // new value. Both callbacks run inside start(), state change first, then the hello.
  state_ = SignalingState::authenticated(self.deviceID);
  if (delegate_ == nullptr) return;
  delegate_->signalingDidChangeState(state_);
  HelloOKPayload hello;
  hello.deviceId = self.deviceID;
  hello.serverTime = relayNowMs();
  delegate_->signalingDidAuthenticate(hello);
}

inline void FakeRelay::Endpoint::stop(const std::string &reason) {
  started_ = false;
  state_ = SignalingState::stopped(reason);
  // Told even if the endpoint was never started.
  if (delegate_ != nullptr) delegate_->signalingDidChangeState(state_);
}

inline QCoro::Task<SignalingResult<SessionGrantPayload>> FakeRelay::Endpoint::connectRequest(std::string deviceID) {
  // Only the controller can open a session. A destroyed relay, a request from the host and a wrong
  // ID all give the same "unknown_device" answer.
  if (relay_ == nullptr || isHost_ || deviceID != relay_->host_.deviceID) {
    co_return SignalingFailure(WireError::protocolError("unknown_device", "no such device"));
  }
  FakeRelay &relay = *relay_;
  char id[33];
  // 32 digits plus the terminating zero fill the 33 bytes. The first session is 31 zeros and a 1.
  // The counter moves before the grant is checked, so a refused request uses up its ID.
  std::snprintf(id, sizeof id, "%032x", ++relay.sessions_);
  SessionGrantPayload grant;
  grant.sessionId = id;
  // The same ten minutes as ttlSec below: 600'000 ms here, 600 s there. Change both together.
  grant.expiresAt = relayNowMs() + 600'000;
  grant.ttlSec = 600;
  grant.hostDeviceId = relay.host_.deviceID;
  grant.controllerDeviceId = relay.controller_.deviceID;
  grant.hostPubkey = relay.host_.pubkey;
  grant.controllerPubkey = relay.controller_.pubkey;
  // Copied before a token is set, so both sides get the same session, keys and expiry and differ
  // only in sessionToken.
  SessionGrantPayload start = grant;
  grant.sessionToken = "controller-token";
  start.sessionToken = "host-token";
  if (relay.admitGrant) {
    // Returning here keeps the host from hearing of a refused session: its "session_start" hasn't
    // been queued yet.
    if (auto refusal = relay.admitGrant(grant)) co_return SignalingFailure(*refusal);
  }
  // Goes straight to deliver(), so "session_start" isn't in relayed() and dropNext() can't lose
  // it. The host hears of the session on a later turn of the event loop.
  relay.deliver(true, Envelope("session_start", std::nullopt, std::nullopt, relayNowMs(), start.toJson().dump()));
  co_return grant;
}

// Sessions can't be resumed or renewed here: both calls fail with "no_session" even for an ID that
// connectRequest() granted.
inline QCoro::Task<SignalingResult<ResumeOKPayload>> FakeRelay::Endpoint::resume(std::string, std::string) {
  co_return SignalingFailure(WireError::protocolError("no_session", "no such session"));
}

inline QCoro::Task<SignalingResult<RenewOKPayload>> FakeRelay::Endpoint::renew(std::string, std::string) {
  co_return SignalingFailure(WireError::protocolError("no_session", "no such session"));
}

// Watching succeeds but registers nothing, so no presence news follows.
inline QCoro::Task<OptionalError<SignalingFailure>> FakeRelay::Endpoint::watch(std::string) { co_return std::nullopt; }
inline QCoro::Task<OptionalError<SignalingFailure>> FakeRelay::Endpoint::unwatch(std::string) {
  co_return std::nullopt;
}

inline QCoro::Task<OptionalError<SignalingFailure>> FakeRelay::Endpoint::probeService(std::chrono::milliseconds) {
  if (relay_ == nullptr) co_return relayClosed();
  co_return std::nullopt;
}

inline OptionalError<SignalingFailure> FakeRelay::Endpoint::sendBye(const std::string &sessionID,
                                                                    const std::string &reason,
                                                                    std::optional<bool> relayUsed,
                                                                    std::optional<std::int64_t> bytesRelayed) {
  if (relay_ == nullptr) return relayClosed();
  nlohmann::json payload{{"sessionId", sessionID}, {"reason", reason}};
  // Unset options are left out rather than sent as null. The test is on presence, so an explicit
  // false is still sent.
  if (relayUsed) payload["relayUsed"] = *relayUsed;
  if (bytesRelayed) payload["bytesRelayed"] = *bytesRelayed;
  relay_->relay(isHost_, "bye", std::move(payload));
  return std::nullopt;
}

inline OptionalError<SignalingFailure> FakeRelay::Endpoint::sendPake(const std::string &sessionID,
                                                                     const TolvaneCore::PakeMessage &message) {
  if (relay_ == nullptr) return relayClosed();
  // A braced list of pairs that each start with a string becomes a JSON object, not an array.
  relay_->relay(isHost_, "pake", {{"sessionId", sessionID}, {"step", message.step}, {"payload", message.payload}});
  return std::nullopt;
}

// As the signalling client sends it: the signature's fields, and "restart" only when true.
inline OptionalError<SignalingFailure> FakeRelay::Endpoint::sendSDP(
    const std::string &sessionID, const std::string &type, const std::string &sdp, bool restart,
    const std::optional<TolvaneCore::SdpSignature> &signature) {
  if (relay_ == nullptr) return relayClosed();
  SDPPayload payload;
  payload.sessionId = sessionID;
  payload.sdpType = type;
  payload.sdp = sdp;
  if (restart) payload.restart = true;
  // The four signature fields go together or not at all.
  if (signature) {
    payload.fp = signature->fingerprints;
    payload.pubkey = signature->pubkey;
    payload.sig = signature->signature;
    payload.mac = signature->mac;
  }
  relay_->relay(isHost_, "sdp", payload.toJson());
  return std::nullopt;
}

inline OptionalError<SignalingFailure> FakeRelay::Endpoint::sendICE(const std::string &sessionID,
                                                                    const std::string &candidate,
                                                                    const std::optional<std::string> &sdpMid,
                                                                    std::optional<std::int64_t> sdpMLineIndex) {
  if (relay_ == nullptr) return relayClosed();
  nlohmann::json payload{{"sessionId", sessionID}, {"candidate", candidate}};
  if (sdpMid) payload["sdpMid"] = *sdpMid;
  // Index 0 is a real value and is sent, since only an unset option is skipped.
  if (sdpMLineIndex) payload["sdpMLineIndex"] = *sdpMLineIndex;
  relay_->relay(isHost_, "ice", std::move(payload));
  return std::nullopt;
}

}  // namespace farhand::testing
