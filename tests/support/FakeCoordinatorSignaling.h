// A scripted signalling service for unit tests of the session coordinator. It records every
// operation, answers requests with scripted replies (a request with no scripted reply waits until
// the test answers it), and lets the test play the client's callbacks: state changes,
// authentication, disconnects and pushes. Main thread only.
#pragma once

#include <coroutine>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "FarHandCore/Protocol/ICEPayload.h"
#include "FarHandCore/Protocol/PakePayload.h"
#include "FarHandCore/Protocol/SDPPayload.h"
#include "FarHandCore/Signaling/CoordinatorSignaling.h"

namespace farhand::testing {

// Replies of one request type: scripted ones first, otherwise the request waits for answer().
template <typename T>
class ScriptedReplies {
 public:
  using Result = SignalingResult<T>;

  // A script serves only later calls of next(). A request that is already waiting stays in its
  // queue until answer() reaches it.
  void script(Result reply) { scripted_.push_back(std::move(reply)); }
  // Answers the oldest waiting request (synchronously); false when none waits.
  bool answer(Result reply) {
    if (waiting_.empty()) return false;
    // The slot leaves the queue before the resume, because the resumed coroutine runs inside this
    // call and may ask again, adding to the same queue. The local shared pointer keeps the slot
    // alive meanwhile.
    auto slot = waiting_.front();
    waiting_.pop_front();
    slot->result.emplace(std::move(reply));
    // The result is stored first, since await_resume() reads it at once. With no handle yet, the
    // stored result makes await_ready() true and the request never suspends.
    if (slot->handle) slot->handle.resume();
    return true;
  }
  std::size_t waitingCount() const { return waiting_.size(); }
  void failAll(const SignalingFailure &failure) {
    // Each pass removes one waiting request and gives it a copy of the failure. A request made by
    // a resumed caller during the loop is failed too, if it had to wait.
    while (answer(failure)) {
    }
  }

  // Scripted replies go out in the order they were added: after script(A) and script(B), the first
  // two calls get A and B, and a third waits. Waiting requests are likewise answered oldest first.
  QCoro::Task<Result> next() {
    if (!scripted_.empty()) {
      auto reply = std::move(scripted_.front());
      scripted_.pop_front();
      co_return reply;
    }
    // The queue and the suspended coroutine share the slot, so answer() can drop its queue entry
    // while the awaiter still reads the result.
    auto slot = std::make_shared<Slot>();
    waiting_.push_back(slot);
    // A named awaiter: GCC 12 destroys a braced temporary awaiter inside co_return twice.
    Awaiter awaiter{slot};
    auto reply = co_await awaiter;
    co_return reply;
  }

 private:
  // The meeting point of one request and its answer: await_suspend() fills in the handle, answer()
  // the result.
  struct Slot {
    std::optional<Result> result;
    std::coroutine_handle<> handle;
  };
  struct Awaiter {
    std::shared_ptr<Slot> slot;
    bool await_ready() const noexcept { return slot->result.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { slot->handle = handle; }
    // Moves the reply out, so a slot can be awaited only once, and only after its result is set.
    Result await_resume() { return std::move(*slot->result); }
  };
  std::deque<Result> scripted_;
  std::deque<std::shared_ptr<Slot>> waiting_;
};

class FakeCoordinatorSignaling final : public CoordinatorSignaling {
 public:
  struct Bye {
    std::string sessionID;
    std::string reason;
    std::optional<bool> relayUsed;
    std::optional<std::int64_t> bytesRelayed;
    bool operator==(const Bye &) const = default;
  };

  // Fails the waiting requests while the queues still exist, so their coroutines run on to their
  // end instead of staying suspended for good.
  ~FakeCoordinatorSignaling() override { failWaiting(); }

  // --- what the coordinator calls ---
  void setDelegate(CoordinatorSignalingDelegate *delegate) override { delegate_ = delegate; }
  // A reference to the live member: a caller that keeps it across setState() reads the new state,
  // not the old one.
  const SignalingState &state() const override { return state_; }
  // Changes no state and tells the delegate nothing. The test plays the connection's progress with
  // setState() or authenticate().
  void start() override {
    started_ = true;
    calls.push_back("start");
  }
  bool isStarted() const override { return started_; }
  void stop(const std::string &reason) override {
    started_ = false;
    calls.push_back("stop");
    // Waiting callers resume here, before the state changes: they see isStarted() false but still
    // the previous state().
    failWaiting();
    setState(SignalingState::stopped(reason));
  }
  // Only recorded: the state and the waiting requests stay as they are until the test calls
  // loseConnection() or another of its callbacks.
  void dropSocket() override { calls.push_back("dropSocket"); }

  QCoro::Task<SignalingResult<SessionGrantPayload>> connectRequest(std::string deviceID) override {
    calls.push_back("connectRequest " + deviceID);
    return connectReplies.next();
  }
  // The second string is ignored, here and in renew(), so a test cannot check it through `calls`.
  QCoro::Task<SignalingResult<ResumeOKPayload>> resume(std::string sessionID, std::string) override {
    calls.push_back("resume " + sessionID);
    return resumeReplies.next();
  }
  QCoro::Task<SignalingResult<RenewOKPayload>> renew(std::string sessionID, std::string) override {
    calls.push_back("renew " + sessionID);
    return renewReplies.next();
  }
  // Succeeds at once, whatever failSends says.
  QCoro::Task<OptionalError<SignalingFailure>> watch(std::string deviceID) override {
    calls.push_back("watch " + deviceID);
    co_return std::nullopt;
  }
  QCoro::Task<OptionalError<SignalingFailure>> unwatch(std::string deviceID) override {
    calls.push_back("unwatch " + deviceID);
    co_return std::nullopt;
  }
  // Answered by probeReplies: a std::monostate is the service's answer, a failure its absence (a
  // probe with no scripted reply waits until the test answers it, as a silent service leaves it).
  QCoro::Task<OptionalError<SignalingFailure>> probeService(std::chrono::milliseconds bound) override {
    // The bound is written down but not timed: 3000 ms gives "probeService 3000ms", and the probe
    // waits until it is answered or failed.
    calls.push_back("probeService " + std::to_string(bound.count()) + "ms");
    auto reply = co_await probeReplies.next();
    if (const auto *failure = std::get_if<SignalingFailure>(&reply)) co_return *failure;
    co_return std::nullopt;
  }
  OptionalError<SignalingFailure> sendBye(const std::string &sessionID, const std::string &reason,
                                          std::optional<bool> relayUsed,
                                          std::optional<std::int64_t> bytesRelayed) override {
    // Logged before the failSends check, as in the other send methods: `calls` holds every
    // attempt, while `byes` holds only those that succeeded.
    calls.push_back("bye " + reason);
    if (failSends) return SignalingError::notConnected();
    byes.push_back({sessionID, reason, relayUsed, bytesRelayed});
    return std::nullopt;
  }
  OptionalError<SignalingFailure> sendPake(const std::string &sessionID,
                                           const TolvaneCore::PakeMessage &message) override {
    calls.push_back("pake " + sessionID + " " + std::to_string(message.step));
    if (failSends) return SignalingError::notConnected();
    pakes.emplace_back(sessionID, message);
    return std::nullopt;
  }
  OptionalError<SignalingFailure> sendSDP(const std::string &sessionID, const std::string &type, const std::string &sdp,
                                          bool restart,
                                          const std::optional<TolvaneCore::SdpSignature> &signature) override {
    calls.push_back("sdp " + sessionID + " " + type + (restart ? " restart" : ""));
    if (failSends) return SignalingError::notConnected();
    // A false restart is stored as an absent value, not as false, so tests must compare with
    // nullopt. An unsigned description leaves its last four fields absent.
    sdps.push_back(signature ? SDPPayload::withSignature(sessionID, type, sdp,
                                                         restart ? std::optional<bool>(true) : std::nullopt, *signature)
                             : SDPPayload{sessionID, type, sdp, restart ? std::optional<bool>(true) : std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    return std::nullopt;
  }
  OptionalError<SignalingFailure> sendICE(const std::string &sessionID, const std::string &candidate,
                                          const std::optional<std::string> &sdpMid,
                                          std::optional<std::int64_t> sdpMLineIndex) override {
    calls.push_back("ice " + sessionID);
    if (failSends) return SignalingError::notConnected();
    candidates.push_back({sessionID, candidate, sdpMid, sdpMLineIndex});
    return std::nullopt;
  }
  void adoptSessionICEServers(std::vector<ICEServerSpec> servers, std::string sessionID) override {
    // The log line comes first because the next statement moves both arguments away. A new
    // adoption replaces the previous session's servers.
    calls.push_back("adoptICEServers " + sessionID + " " + std::to_string(servers.size()));
    sessionICE_ = {std::move(sessionID), std::move(servers)};
  }
  void dropSessionICEServers() override {
    calls.push_back("dropICEServers");
    sessionICE_.reset();
  }
  std::vector<ICEServerSpec> iceServers(const std::optional<std::string> &sessionID) const override {
    // After an adoption for session "a", only "a" gets the adopted list, even if it is empty.
    // Another ID, or none, gets helloICEServers.
    if (sessionICE_ && sessionID == sessionICE_->first) return sessionICE_->second;
    return helloICEServers;
  }
  AccessCodeSink *accessCodeSink() override { return nullptr; }

  // --- what the test plays ---
  // Moves to `state`, telling the delegate only when it changed.
  void setState(SignalingState state) {
    if (state == state_) return;
    // Stored before the callback, so a delegate that reads state() sees the new value.
    state_ = std::move(state);
    if (delegate_) delegate_->signalingDidChangeState(state_);
  }
  // authenticated(deviceID), then the "hello_ok".
  void authenticate(std::string deviceID = "111222333", std::optional<std::string> activeSessionID = std::nullopt) {
    setState(SignalingState::authenticated(deviceID));
    HelloOKPayload hello;
    hello.deviceId = std::move(deviceID);
    hello.activeSessionId = std::move(activeSessionID);
    // Set helloICEServers before calling authenticate(), since the hello carries a copy taken
    // here.
    hello.iceServers = helloICEServers;
    if (delegate_) delegate_->signalingDidAuthenticate(hello);
  }
  // The connection dropped: the disconnect, then waiting to retry.
  void loseConnection(std::optional<SignalingFailure> error = std::nullopt) {
    // The delegate hears of the disconnect while state() is still the old one. Unlike stop(), this
    // leaves waiting requests unanswered.
    if (delegate_) delegate_->signalingDidDisconnect(error);
    setState(SignalingState::waitingToRetry(1));
  }
  void push(std::string type, const nlohmann::json &payload) { pushRaw(std::move(type), payload.dump()); }
  // Takes the payload as plain text, so a test can also deliver text that is not valid JSON.
  // Delivery is synchronous and does not depend on start() or the state.
  void pushRaw(std::string type, std::string payload) {
    if (delegate_) delegate_->signalingDidReceive(Envelope(std::move(type), std::nullopt, std::nullopt, 0, payload));
  }

  ScriptedReplies<SessionGrantPayload> connectReplies;
  ScriptedReplies<ResumeOKPayload> resumeReplies;
  ScriptedReplies<RenewOKPayload> renewReplies;
  ScriptedReplies<std::monostate> probeReplies;
  // One log across the operations, so tests can check the order between different kinds of call.
  std::vector<std::string> calls;
  std::vector<Bye> byes;
  std::vector<SDPPayload> sdps;        // as they would go out
  std::vector<ICEPayload> candidates;  // likewise
  std::vector<PakePayload> pakes;      // likewise
  std::vector<ICEServerSpec> helloICEServers;
  bool failSends = false;

 private:
  // Scripted replies not yet used survive this and still serve later requests.
  void failWaiting() {
    const SignalingFailure closed = SignalingError::socketClosed("closed locally");
    connectReplies.failAll(closed);
    resumeReplies.failAll(closed);
    renewReplies.failAll(closed);
    probeReplies.failAll(closed);
  }

  // Not owned: it must stay valid until it is replaced or cleared through setDelegate().
  CoordinatorSignalingDelegate *delegate_ = nullptr;
  SignalingState state_ = SignalingState::idle();
  bool started_ = false;
  std::optional<std::pair<std::string, std::vector<ICEServerSpec>>> sessionICE_;
};

}  // namespace farhand::testing
