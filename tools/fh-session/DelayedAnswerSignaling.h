// A signalling seam for tests of a slow computer: the answers this process makes reach the service
// a fixed time after they were made, with everything it sends meanwhile queued behind them in order.
//
// fh-session puts it in front of the real signalling client when --answer-delay asks for it; the
// application never has it. It reproduces the timing of a host that was stopped and is slow once it
// runs again: its answer to an offer that waited while it was stopped leaves late, while the
// controller may already have made a newer offer. Everything else is handed to the client
// unchanged: the requests (connect, resume, renew, watch, the service probe), the state, the delegate, the ICE
// servers. A held message counts as sent; one the client refuses when its time comes (the
// connection is down then) is dropped and logged at info, so an answer made while the connection
// was down leaves once it is up again within the delay, as a late answer would. Stopping the client
// drops what is held.
//
// Main thread only, as the client it wraps.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "FarHandCore/Signaling/CoordinatorSignaling.h"

namespace fhsession {

class DelayedAnswerSignaling final : public farhand::CoordinatorSignaling {
 public:
  DelayedAnswerSignaling(std::unique_ptr<farhand::CoordinatorSignaling> client, std::chrono::milliseconds delay);

  void setDelegate(farhand::CoordinatorSignalingDelegate *delegate) override { client_->setDelegate(delegate); }
  const farhand::SignalingState &state() const override { return client_->state(); }
  void start() override { client_->start(); }
  bool isStarted() const override { return client_->isStarted(); }
  void stop(const std::string &reason) override;
  void dropSocket() override { client_->dropSocket(); }

  QCoro::Task<farhand::SignalingResult<farhand::SessionGrantPayload>> connectRequest(std::string deviceID) override {
    return client_->connectRequest(std::move(deviceID));
  }
  QCoro::Task<farhand::SignalingResult<farhand::ResumeOKPayload>> resume(std::string sessionID,
                                                                         std::string sessionToken) override {
    return client_->resume(std::move(sessionID), std::move(sessionToken));
  }
  QCoro::Task<farhand::SignalingResult<farhand::RenewOKPayload>> renew(std::string sessionID,
                                                                       std::string sessionToken) override {
    return client_->renew(std::move(sessionID), std::move(sessionToken));
  }
  QCoro::Task<farhand::OptionalError<farhand::SignalingFailure>> watch(std::string deviceID) override {
    return client_->watch(std::move(deviceID));
  }
  QCoro::Task<farhand::OptionalError<farhand::SignalingFailure>> unwatch(std::string deviceID) override {
    return client_->unwatch(std::move(deviceID));
  }
  QCoro::Task<farhand::OptionalError<farhand::SignalingFailure>> probeService(
      std::chrono::milliseconds bound) override {
    return client_->probeService(bound);
  }

  farhand::OptionalError<farhand::SignalingFailure> sendBye(const std::string &sessionID, const std::string &reason,
                                                            std::optional<bool> relayUsed,
                                                            std::optional<std::int64_t> bytesRelayed) override;
  farhand::OptionalError<farhand::SignalingFailure> sendPake(const std::string &sessionID,
                                                             const TolvaneCore::PakeMessage &message) override;
  farhand::OptionalError<farhand::SignalingFailure> sendSDP(
      const std::string &sessionID, const std::string &type, const std::string &sdp, bool restart,
      const std::optional<TolvaneCore::SdpSignature> &signature) override;
  farhand::OptionalError<farhand::SignalingFailure> sendICE(const std::string &sessionID, const std::string &candidate,
                                                            const std::optional<std::string> &sdpMid,
                                                            std::optional<std::int64_t> sdpMLineIndex) override;

  void adoptSessionICEServers(std::vector<farhand::ICEServerSpec> servers, std::string sessionID) override {
    client_->adoptSessionICEServers(std::move(servers), std::move(sessionID));
  }
  void dropSessionICEServers() override { client_->dropSessionICEServers(); }
  std::vector<farhand::ICEServerSpec> iceServers(const std::optional<std::string> &sessionID) const override {
    return client_->iceServers(sessionID);
  }
  AccessCodeSink *accessCodeSink() override { return client_->accessCodeSink(); }

 private:
  using Send = std::function<farhand::OptionalError<farhand::SignalingFailure>()>;

  // Sends now, or behind what is held; `startsHold` (an answer) holds it and what follows for the
  // delay when nothing is held yet.
  farhand::OptionalError<farhand::SignalingFailure> send(Send send, bool startsHold);
  void release();

  std::unique_ptr<farhand::CoordinatorSignaling> client_;
  std::chrono::milliseconds delay_;
  std::deque<Send> held_;
  QTimer timer_;
};

}  // namespace fhsession
