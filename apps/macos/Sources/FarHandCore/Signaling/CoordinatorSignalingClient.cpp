/*
 * Puts a SignalingClient behind the coordinator's signalling interface. Requests and sends pass
 * down to the client with their arguments and come back with its results, while the client's
 * callbacks pass up through this object to the delegate. Two pieces of state live here: the
 * delegate pointer, checked before each callback is handed on, and a flag that start and stop set
 * before they call the client. The delegate has to be set before start if it is to hear the first
 * events, since nothing is queued for it.
 */
#include "FarHandCore/Signaling/CoordinatorSignalingClient.h"

namespace farhand {

CoordinatorSignalingClient::CoordinatorSignalingClient(FHConfig config, SignalingIdentity &identity,
                                                       HostKeyAdmission &hostKeys, TolvaneCore::SessionRole role)
    : client_(std::make_unique<SignalingClient>(std::move(config), identity, hostKeys, role)) {
  // Done in the body, once every member is initialised, so a callback that arrives from here on
  // finds delegate_ null and is dropped until setDelegate is called.
  client_->setDelegate(this);
}

CoordinatorSignalingClient::~CoordinatorSignalingClient() {
  // Both directions are cut before the members go: clearing delegate_ keeps the coordinator from
  // hearing a callback during teardown, and detaching from the client keeps it from calling an
  // object whose members are already gone.
  delegate_ = nullptr;
  client_->setDelegate(nullptr);
}

void CoordinatorSignalingClient::start() {
  // Set before the call, so a delegate that is called back during start already sees isStarted()
  // as true.
  started_ = true;
  client_->start();
}

void CoordinatorSignalingClient::stop(const std::string &reason) {
  // Cleared first because the delegate hears the stopped state from within the call below, and
  // isStarted() must be false by then.
  started_ = false;
  client_->stop(reason);
}

QCoro::Task<SignalingResult<SessionGrantPayload>> CoordinatorSignalingClient::connectRequest(std::string deviceID) {
  // The client's task is returned as it is, without a coroutine here. The id is moved along by
  // value, so a suspended request does not depend on the caller's string.
  return client_->connectRequest(std::move(deviceID));
}

QCoro::Task<SignalingResult<ResumeOKPayload>> CoordinatorSignalingClient::resume(std::string sessionID,
                                                                                 std::string sessionToken) {
  return client_->resume(std::move(sessionID), std::move(sessionToken));
}

QCoro::Task<SignalingResult<RenewOKPayload>> CoordinatorSignalingClient::renew(std::string sessionID,
                                                                               std::string sessionToken) {
  return client_->renew(std::move(sessionID), std::move(sessionToken));
}

QCoro::Task<OptionalError<SignalingFailure>> CoordinatorSignalingClient::watch(std::string deviceID) {
  return client_->watch(std::move(deviceID));
}

QCoro::Task<OptionalError<SignalingFailure>> CoordinatorSignalingClient::unwatch(std::string deviceID) {
  return client_->unwatch(std::move(deviceID));
}

QCoro::Task<OptionalError<SignalingFailure>> CoordinatorSignalingClient::probeService(std::chrono::milliseconds bound) {
  // The client takes seconds as a double, so fractions survive the conversion: 1500 ms becomes
  // 1.5, and 250 ms becomes 0.25.
  return client_->probe(std::chrono::duration<double>(bound).count());
}

OptionalError<SignalingFailure> CoordinatorSignalingClient::sendBye(const std::string &sessionID,
                                                                    const std::string &reason,
                                                                    std::optional<bool> relayUsed,
                                                                    std::optional<std::int64_t> bytesRelayed) {
  return client_->sendBye(sessionID, reason, relayUsed, bytesRelayed);
}

OptionalError<SignalingFailure> CoordinatorSignalingClient::sendPake(const std::string &sessionID,
                                                                     const TolvaneCore::PakeMessage &message) {
  return client_->sendPake(sessionID, message);
}

OptionalError<SignalingFailure> CoordinatorSignalingClient::sendSDP(
    const std::string &sessionID, const std::string &type, const std::string &sdp, bool restart,
    const std::optional<TolvaneCore::SdpSignature> &signature) {
  return client_->sendSDP(sessionID, type, sdp, restart, signature);
}

OptionalError<SignalingFailure> CoordinatorSignalingClient::sendICE(const std::string &sessionID,
                                                                    const std::string &candidate,
                                                                    const std::optional<std::string> &sdpMid,
                                                                    std::optional<std::int64_t> sdpMLineIndex) {
  return client_->sendICE(sessionID, candidate, sdpMid, sdpMLineIndex);
}

void CoordinatorSignalingClient::adoptSessionICEServers(std::vector<ICEServerSpec> servers, std::string sessionID) {
  client_->adoptSessionICEServers(std::move(servers), std::move(sessionID));
}

void CoordinatorSignalingClient::signalingDidAuthenticate(SignalingClient &, const HelloOKPayload &hello) {
  if (delegate_) delegate_->signalingDidAuthenticate(hello);
}

void CoordinatorSignalingClient::signalingDidDisconnect(SignalingClient &,
                                                        const std::optional<SignalingFailure> &error) {
  // An empty error is handed on empty; no failure is made up for a disconnect without a known
  // cause.
  if (delegate_) delegate_->signalingDidDisconnect(error);
}

void CoordinatorSignalingClient::signalingDidReceive(SignalingClient &, const Envelope &frame) {
  // The frame is passed by reference within the client's own call, so a delegate that needs it
  // later has to copy it.
  if (delegate_) delegate_->signalingDidReceive(frame);
}

void CoordinatorSignalingClient::signalingDidChangeState(SignalingClient &, const SignalingState &state) {
  if (delegate_) delegate_->signalingDidChangeState(state);
}

}  // namespace farhand
