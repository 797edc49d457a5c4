// The one error of PeerSession, with its user-facing text.
#pragma once

#include <string>

namespace farhand {

class PeerSessionError {
 public:
  enum class Kind {
    channelNotOpen,                 // payload: the channel's label
    channelRefused,                 // payload: the channel's label; detail: the library's words
    installedFingerprintsRejected,  // payload: the shared core's text
    invalidRemoteSignal,            // payload: what was wrong
    factoryUnavailable,
    noPeerConnection,
    sharedCore,  // the shared core refused (payload: its text)
    webRTC,      // the WebRTC library refused (payload: its text)
    encoding,    // a frame could not be written (payload: the codec's text)
    mediaSetup,  // the connection could not set up its video (payload: what failed and why)
    // An answer arrived while no offer of this side awaits one: the offer it answers was replaced
    // by a later one (a restart), or an answer was installed already.
    noOfferAwaitsAnswer,
    // An answer whose offer tie (SDPOfferTie) is not that of the offer this side awaits an answer
    // for: it answers an earlier offer, which a restart has replaced. Nothing changed.
    answersAnEarlierOffer,
  };

  static PeerSessionError channelNotOpen(std::string label) { return {Kind::channelNotOpen, std::move(label)}; }
  // The open channel did not take a message (its buffer is full, it is going away): not sent.
  static PeerSessionError channelRefused(std::string label, std::string reason) {
    return {Kind::channelRefused, std::move(label), std::move(reason)};
  }
  static PeerSessionError installedFingerprintsRejected(std::string text) {
    return {Kind::installedFingerprintsRejected, std::move(text)};
  }
  static PeerSessionError invalidRemoteSignal(std::string text) { return {Kind::invalidRemoteSignal, std::move(text)}; }
  static PeerSessionError factoryUnavailable() { return {Kind::factoryUnavailable, {}}; }
  static PeerSessionError noPeerConnection() { return {Kind::noPeerConnection, {}}; }
  static PeerSessionError sharedCore(std::string text) { return {Kind::sharedCore, std::move(text)}; }
  static PeerSessionError webRTC(std::string text) { return {Kind::webRTC, std::move(text)}; }
  static PeerSessionError encoding(std::string text) { return {Kind::encoding, std::move(text)}; }
  static PeerSessionError mediaSetup(std::string text) { return {Kind::mediaSetup, std::move(text)}; }
  static PeerSessionError noOfferAwaitsAnswer() {
    return {Kind::noOfferAwaitsAnswer, "no offer of this computer awaits an answer"};
  }

  static PeerSessionError answersAnEarlierOffer() {
    return {Kind::answersAnEarlierOffer, "the answer is for an earlier offer of this computer"};
  }

  Kind kind() const { return kind_; }
  const std::string &payload() const { return payload_; }
  const std::string &detail() const { return detail_; }

  // The user-facing text. A channel that is not open reads "The connection to the other computer
  // is not ready yet.", or names the channel while diagnostics are on (asked each time); so does a
  // channel that refused a message ("The connection to the other computer did not take the
  // message.", with the library's words while diagnostics are on).
  std::string text() const;

  bool operator==(const PeerSessionError &) const = default;

 private:
  PeerSessionError(Kind kind, std::string payload, std::string detail = {})
      : kind_(kind), payload_(std::move(payload)), detail_(std::move(detail)) {}
  Kind kind_;
  std::string payload_;
  std::string detail_;
};

}  // namespace farhand
