// The coordinator's signalling operations over the real SignalingClient, which it owns. It is the
// client's delegate and hands every callback on to the coordinator's delegate unchanged.
#pragma once

#include <memory>

#include "FarHandCore/Signaling/CoordinatorSignaling.h"
#include "FarHandCore/Signaling/HostKeyAdmission.h"
#include "FarHandCore/Signaling/SignalingClient.h"
#include "FarHandCore/Signaling/SignalingClientDelegate.h"

namespace farhand {

// Inherits the client's delegate interface privately: the callbacks are reachable by the client,
// which is given the pointer inside this class, but not by code that holds a
// CoordinatorSignalingClient. The coordinator sees the other base alone and so needs no knowledge
// of SignalingClient.
class CoordinatorSignalingClient final : public CoordinatorSignaling, private SignalingClientDelegate {
 public:
  // `identity` and `hostKeys` (the host-key pins) must outlive this object.
  CoordinatorSignalingClient(FHConfig config, SignalingIdentity &identity, HostKeyAdmission &hostKeys,
                             TolvaneCore::SessionRole role);
  ~CoordinatorSignalingClient() override;

  // The reference is good as long as this object lives. Calling setDelegate, start or stop
  // directly on the client goes around this class: the first would cut off the callbacks, the
  // others would leave started_ out of step.
  SignalingClient &client() { return *client_; }

  // Replaces the pointer and nothing more: a new delegate is not told the present state and has to
  // read state() itself. Null silences the callbacks while the client keeps working.
  void setDelegate(CoordinatorSignalingDelegate *delegate) override { delegate_ = delegate; }
  const SignalingState &state() const override { return client_->state(); }
  void start() override;
  // Tells whether start was called after the last stop, not whether the service is connected. It
  // stays true through a lost connection; state() describes the connection.
  bool isStarted() const override { return started_; }
  void stop(const std::string &reason) override;
  // Leaves started_ as it is, unlike stop, so the loss does not count as a stop.
  void dropSocket() override { client_->simulateSocketLoss(); }

  QCoro::Task<SignalingResult<SessionGrantPayload>> connectRequest(std::string deviceID) override;
  QCoro::Task<SignalingResult<ResumeOKPayload>> resume(std::string sessionID, std::string sessionToken) override;
  QCoro::Task<SignalingResult<RenewOKPayload>> renew(std::string sessionID, std::string sessionToken) override;
  QCoro::Task<OptionalError<SignalingFailure>> watch(std::string deviceID) override;
  QCoro::Task<OptionalError<SignalingFailure>> unwatch(std::string deviceID) override;
  QCoro::Task<OptionalError<SignalingFailure>> probeService(std::chrono::milliseconds bound) override;

  OptionalError<SignalingFailure> sendBye(const std::string &sessionID, const std::string &reason,
                                          std::optional<bool> relayUsed,
                                          std::optional<std::int64_t> bytesRelayed) override;
  OptionalError<SignalingFailure> sendPake(const std::string &sessionID,
                                           const TolvaneCore::PakeMessage &message) override;
  OptionalError<SignalingFailure> sendSDP(const std::string &sessionID, const std::string &type, const std::string &sdp,
                                          bool restart,
                                          const std::optional<TolvaneCore::SdpSignature> &signature) override;
  OptionalError<SignalingFailure> sendICE(const std::string &sessionID, const std::string &candidate,
                                          const std::optional<std::string> &sdpMid,
                                          std::optional<std::int64_t> sdpMLineIndex) override;

  void adoptSessionICEServers(std::vector<ICEServerSpec> servers, std::string sessionID) override;
  void dropSessionICEServers() override { client_->dropSessionICEServers(); }
  // Returned by value, so the caller's list is unaffected when the session's servers are dropped
  // or replaced later.
  std::vector<ICEServerSpec> iceServers(const std::optional<std::string> &sessionID) const override {
    return client_->iceServers(sessionID);
  }
  // The client itself is the sink. The pointer is not owned by the caller and must not be used
  // after this object is destroyed.
  AccessCodeSink *accessCodeSink() override { return client_.get(); }

 private:
  void signalingDidAuthenticate(SignalingClient &client, const HelloOKPayload &hello) override;
  void signalingDidDisconnect(SignalingClient &client, const std::optional<SignalingFailure> &error) override;
  void signalingDidReceive(SignalingClient &client, const Envelope &frame) override;
  void signalingDidChangeState(SignalingClient &client, const SignalingState &state) override;

  // Declared first and therefore destroyed last, after delegate_ and started_, which is why the
  // destructor detaches the client explicitly.
  std::unique_ptr<SignalingClient> client_;
  // Not owned. Its owner must reset it through setDelegate before the delegate is destroyed, as
  // the null check cannot detect a dangling pointer.
  CoordinatorSignalingDelegate *delegate_ = nullptr;
  bool started_ = false;
};

}  // namespace farhand
