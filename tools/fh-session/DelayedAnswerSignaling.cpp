/*
 * Wraps a signalling client so that an answer, and whatever is sent after it, leaves late but in
 * its original order. The four send methods each pack their call into a closure and pass it to
 * send(), which runs it at once or appends it to held_. The first answer to find the queue empty
 * starts the timer; when that fires, release() empties the queue from the front, and stop()
 * discards it instead.
 */
#include "DelayedAnswerSignaling.h"

#include "FarHandCore/Config/FHLog.h"

namespace fhsession {

using farhand::OptionalError;
using farhand::SignalingFailure;

DelayedAnswerSignaling::DelayedAnswerSignaling(std::unique_ptr<farhand::CoordinatorSignaling> client,
                                               std::chrono::milliseconds delay)
    : client_(std::move(client)), delay_(delay) {
  timer_.setSingleShot(true);
  // No context object is needed: timer_ is a member, so the connection ends with it and `this`
  // stays valid.
  QObject::connect(&timer_, &QTimer::timeout, [this] { release(); });
}

void DelayedAnswerSignaling::stop(const std::string &reason) {
  timer_.stop();
  held_.clear();
  client_->stop(reason);
}

OptionalError<SignalingFailure> DelayedAnswerSignaling::sendBye(const std::string &sessionID,
                                                                const std::string &reason,
                                                                std::optional<bool> relayUsed,
                                                                std::optional<std::int64_t> bytesRelayed) {
  // Arguments are captured by copy because the closure may run long after the caller's references
  // are gone.
  return send([=, this] { return client_->sendBye(sessionID, reason, relayUsed, bytesRelayed); }, false);
}

OptionalError<SignalingFailure> DelayedAnswerSignaling::sendPake(const std::string &sessionID,
                                                                 const TolvaneCore::PakeMessage &message) {
  return send([=, this] { return client_->sendPake(sessionID, message); }, false);
}

OptionalError<SignalingFailure> DelayedAnswerSignaling::sendSDP(
    const std::string &sessionID, const std::string &type, const std::string &sdp, bool restart,
    const std::optional<TolvaneCore::SdpSignature> &signature) {
  return send([=, this] { return client_->sendSDP(sessionID, type, sdp, restart, signature); }, type == "answer");
}

OptionalError<SignalingFailure> DelayedAnswerSignaling::sendICE(const std::string &sessionID,
                                                                const std::string &candidate,
                                                                const std::optional<std::string> &sdpMid,
                                                                std::optional<std::int64_t> sdpMLineIndex) {
  return send([=, this] { return client_->sendICE(sessionID, candidate, sdpMid, sdpMLineIndex); }, false);
}

OptionalError<SignalingFailure> DelayedAnswerSignaling::send(Send send, bool startsHold) {
  if (held_.empty() && !startsHold) return send();
  // The delay runs from the first held message and later ones don't extend it: with 2000 ms, an
  // answer at 0 and a candidate at 300 both leave at 2000.
  if (held_.empty()) timer_.start(delay_);
  held_.push_back(std::move(send));
  return std::nullopt;
}

void DelayedAnswerSignaling::release() {
  timer_.stop();
  while (!held_.empty()) {
    const auto send = std::move(held_.front());
    // Removed before it runs, so a refused message is not tried again.
    held_.pop_front();
    if (const auto failure = send()) {
      FHLog::info([&] { return "fh-session: a message held by --answer-delay was dropped: " + failure->description(); });
    }
  }
}

}  // namespace fhsession
