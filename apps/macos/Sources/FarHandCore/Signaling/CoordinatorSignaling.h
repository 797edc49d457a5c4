// The operations of the signalling service that the session coordinator uses, so the coordinator
// can be driven by a scripted service in tests. CoordinatorSignalingClient puts the real
// SignalingClient behind it.
//
// Main thread only. The delegate is held weakly: its owner clears it before it goes away. The
// requests suspend until the service answers, the request times out or the socket closes; the
// fire-and-forget sends answer at once with the failure to write, or nothing.
#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Protocol/ICEServerSpec.h"
#include "FarHandCore/Protocol/OptionalError.h"
#include "FarHandCore/Protocol/RenewOKPayload.h"
#include "FarHandCore/Protocol/ResumeOKPayload.h"
#include "FarHandCore/Protocol/SessionGrantPayload.h"
#include "FarHandCore/Signaling/CoordinatorSignalingDelegate.h"
#include "FarHandCore/Signaling/SignalingFailure.h"
#include "FarHandCore/Signaling/SignalingState.h"
#include "TolvaneCore/PakeMessage.h"
#include "TolvaneCore/SdpSignature.h"

class AccessCodeSink;

namespace farhand {

class CoordinatorSignaling {
 public:
  virtual ~CoordinatorSignaling() = default;

  virtual void setDelegate(CoordinatorSignalingDelegate *delegate) = 0;
  virtual const SignalingState &state() const = 0;

  // Starts the supervisor that keeps the connection up, unless it runs.
  virtual void start() = 0;
  virtual bool isStarted() const = 0;
  // Stops the supervisor, closes the socket with 1001 (pending requests fail "closed locally") and
  // moves to stopped(reason), which the delegate hears at once.
  virtual void stop(const std::string &reason) = 0;
  // Diagnostic: drops the socket as a network loss would (close code 1006).
  virtual void dropSocket() = 0;

  virtual QCoro::Task<SignalingResult<SessionGrantPayload>> connectRequest(std::string deviceID) = 0;
  virtual QCoro::Task<SignalingResult<ResumeOKPayload>> resume(std::string sessionID, std::string sessionToken) = 0;
  virtual QCoro::Task<SignalingResult<RenewOKPayload>> renew(std::string sessionID, std::string sessionToken) = 0;
  virtual QCoro::Task<OptionalError<SignalingFailure>> watch(std::string deviceID) = 0;
  virtual QCoro::Task<OptionalError<SignalingFailure>> unwatch(std::string deviceID) = 0;
  // Whether the service answers now: nothing when it answered within `bound`, otherwise why not
  // (SignalingError::timedOut when it stayed silent; notConnected or socketClosed when the link is
  // down or went down meanwhile). The caller may stop waiting sooner.
  virtual QCoro::Task<OptionalError<SignalingFailure>> probeService(std::chrono::milliseconds bound) = 0;

  virtual OptionalError<SignalingFailure> sendBye(const std::string &sessionID, const std::string &reason,
                                                  std::optional<bool> relayUsed,
                                                  std::optional<std::int64_t> bytesRelayed) = 0;
  virtual OptionalError<SignalingFailure> sendPake(const std::string &sessionID,
                                                   const TolvaneCore::PakeMessage &message) = 0;
  virtual OptionalError<SignalingFailure> sendSDP(const std::string &sessionID, const std::string &type,
                                                  const std::string &sdp, bool restart,
                                                  const std::optional<TolvaneCore::SdpSignature> &signature) = 0;
  virtual OptionalError<SignalingFailure> sendICE(const std::string &sessionID, const std::string &candidate,
                                                  const std::optional<std::string> &sdpMid,
                                                  std::optional<std::int64_t> sdpMLineIndex) = 0;

  // The session's ICE servers: the list adopted for that session id, else the last "hello_ok"'s.
  virtual void adoptSessionICEServers(std::vector<ICEServerSpec> servers, std::string sessionID) = 0;
  virtual void dropSessionICEServers() = 0;
  virtual std::vector<ICEServerSpec> iceServers(const std::optional<std::string> &sessionID) const = 0;

  // Where the identity store reports a new access code; none when the service is scripted.
  virtual AccessCodeSink *accessCodeSink() = 0;
};

}  // namespace farhand
